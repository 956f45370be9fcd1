#include "LayoutLetters.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace ui {

namespace {

// The keys of the US layout in the order of the Russian letters on them.
constexpr char16_t kLatinKeys[] = u"qwertyuiop[]asdfghjkl;'zxcvbnm,.`";
constexpr char16_t kRussianLetters[] = u"йцукенгшщзхъфывапролджэячсмитьбюё";

// The upper-case letter after "&" in a caption, or a null character.
QChar AccessLetter(const QString& caption)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    return mnemonic.isEmpty() ? QChar() : QChar(char16_t(mnemonic[0].key())).toUpper();
}

// The one Latin character a key press types, as the Russian letter on its key.
QChar TypedTwin(const QKeyEvent* key)
{
    const QString text = key->text();
    if (text.size() != 1 || text[0].unicode() >= 0x80)
        return QChar();
    return RussianLetterOnKey(text[0]).toUpper();
}

QAction* ActionWithLetter(const QList<QAction*>& actions, QChar letter)
{
    for (QAction* action : actions)
        if (action->isVisible() && action->isEnabled() && AccessLetter(action->text()) == letter)
            return action;
    return nullptr;
}

class LayoutLetters : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QChar letter = TypedTwin(key);
        if (letter.isNull())
            return false;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            // In an open menu the key chooses an item, as the Russian letter would.
            if ((mods != Qt::NoModifier && mods != Qt::AltModifier) || !ActionWithLetter(menu->actions(), letter))
                return false;
            QKeyEvent twin(QEvent::KeyPress, Qt::Key(letter.unicode()), key->modifiers(), QString(letter.toLower()));
            QCoreApplication::sendEvent(menu, &twin);
            return true;
        }
        // Alt with the key: a letter no shortcut took, or the key press would not be here.
        if (mods != Qt::AltModifier)
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        for (QMenuBar* bar : window->findChildren<QMenuBar*>())
            if (QAction* action = ActionWithLetter(bar->actions(), letter)) {
                if (action->menu())
                    bar->setActiveAction(action);
                else
                    action->trigger();
                return true;
            }
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() && label->isVisible() && label->buddy()->isEnabled()
                && AccessLetter(label->text()) == letter) {
                label->buddy()->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        return false;
    }
};

}  // namespace

QChar RussianLetterOnKey(QChar latin)
{
    const bool upper = latin.isUpper();
    const char16_t lower = latin.toLower().unicode();
    for (int i = 0; kLatinKeys[i]; ++i)
        if (kLatinKeys[i] == lower) {
            const QChar letter(kRussianLetters[i]);
            return upper ? letter.toUpper() : letter;
        }
    return QChar();
}

void InstallLayoutLetters()
{
    static LayoutLetters* letters = nullptr;
    if (letters || !qApp)
        return;
    letters = new LayoutLetters;
    letters->setParent(qApp);
    qApp->installEventFilter(letters);
}

}  // namespace ui
