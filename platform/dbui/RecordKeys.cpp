/*
 * Binds the keys of kRecordKeys to each navigator as window-wide shortcuts and settles which
 * navigator answers a press. One application-wide RecordKeyPriority filter, installed on the first
 * AddRecordKeys call, claims those keys in ShortcutOverride before focused widgets can keep them.
 * On activation Act picks the window's acting navigator and, if its button for the action is
 * enabled, presses it with BtnClick through Dispatch. RecordKeysText reads the same table to name
 * the keys.
 */
#include "RecordKeys.h"

#include "DBNavigator.h"
#include "ui/Application.h"
#include "ui/Form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

namespace dbui {

namespace {

// One key of an action; an action may have several entries, as post has with Ctrl+Return and
// Ctrl+Enter.
struct RecordKey {
    TDBNavigator::TNavigateBtn action;
    QKeyCombination keys;
};

// The order here is the order RecordKeysText lists an action's keys in.
const RecordKey kRecordKeys[] = {
    {TDBNavigator::nbFirst, QKeyCombination(Qt::ControlModifier, Qt::Key_Home)},
    {TDBNavigator::nbPrior, QKeyCombination(Qt::ControlModifier, Qt::Key_PageUp)},
    {TDBNavigator::nbNext, QKeyCombination(Qt::ControlModifier, Qt::Key_PageDown)},
    {TDBNavigator::nbLast, QKeyCombination(Qt::ControlModifier, Qt::Key_End)},
    {TDBNavigator::nbInsert, QKeyCombination(Qt::ControlModifier, Qt::Key_Insert)},
    {TDBNavigator::nbDelete, QKeyCombination(Qt::ControlModifier, Qt::Key_Delete)},
    {TDBNavigator::nbPost, QKeyCombination(Qt::ControlModifier, Qt::Key_Return)},
    {TDBNavigator::nbPost, QKeyCombination(Qt::ControlModifier, Qt::Key_Enter)},
    {TDBNavigator::nbCancel, QKeyCombination(Qt::Key_Escape)},
};

// The keypad's keys count as the main ones.
bool IsRecordKey(const QKeyEvent* event)
{
    // Example: Ctrl with the keypad's End arrives with Ctrl and Keypad set; dropping Keypad makes
    // it equal the table's Ctrl+End.
    const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
    for (const RecordKey& k : kRecordKeys)
        if (k.keys == pressed)
            return true;
    return false;
}

// Edit boxes give Ctrl+Home, Ctrl+End and Ctrl+Insert meanings of their own (cursor moves,
// copy); in a window with navigators the record actions come first. Esc stays with a box
// that has typing to undo and with a grid, whose own Esc undoes the typing and then cancels.
class RecordKeyPriority : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!IsRecordKey(key))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Escape) {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            // Accepting the override hands Esc to the box with unsaved typing, or to a widget
            // inside an item view, as an ordinary key press, so the cancel shortcut does not fire.
            if ((edit && edit->isModified()) || InItemView(widget)) {
                event->accept();
                return true;
            }
            return false;
        }
        // For the other record keys the override is ignored and filtered out, so no widget can
        // claim the key and the window's shortcut fires.
        event->ignore();
        return true;
    }

private:
    static bool InItemView(QWidget* widget)
    {
        // The search stops at the window, so an item view in another window does not count.
        for (QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget())
            if (qobject_cast<QAbstractItemView*>(w))
                return true;
        return false;
    }
};

// The control of `form` that holds the focus widget.
ui::TWinControl* FocusedControl(ui::TForm* form)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    for (ui::TComponent* c : form->Components())
        if (auto* control = qobject_cast<ui::TWinControl*>(c))
            if (control->Widget() == focus || control->Widget()->isAncestorOf(focus))
                return control;
    return nullptr;
}

// The navigator the record keys act through in `form`.
TDBNavigator* ActingNavigator(ui::TForm* form)
{
    ui::TWinControl* focused = FocusedControl(form);
    // DataSource is read by property name, so any control type with such a property takes part; a
    // control without it gives an empty QVariant and a null `data`.
    const QVariant source = focused ? focused->property("DataSource") : QVariant();
    auto* data = qobject_cast<db::TDataSource*>(source.value<QObject*>());
    TDBNavigator* first = nullptr;
    for (ui::TComponent* c : form->Components()) {
        auto* navigator = qobject_cast<TDBNavigator*>(c);
        if (!navigator || !navigator->Widget()->isVisible())
            continue;
        // A visible navigator on the same data source wins at once; otherwise the first visible
        // navigator in component order acts, or none when none is visible.
        if (data && navigator->DataSource() == data)
            return navigator;
        if (!first)
            first = navigator;
    }
    return first;
}

void Act(TDBNavigator* navigator, TDBNavigator::TNavigateBtn action)
{
    ui::TForm* form = navigator->Form();
    // Without a form the navigator that owns the shortcut acts itself.
    TDBNavigator* acting = form ? ActingNavigator(form) : navigator;
    // The enabled state of the action's button decides, so a key does nothing exactly when that
    // button would be disabled.
    if (!acting || !acting->Button(action)->isEnabled())
        return;
    ui::Application->Dispatch([acting, action] { acting->BtnClick(action); });
}

}  // namespace

QString RecordKeysText(int button)
{
    // Joins every key of the action in the platform's notation, in table order, with ", "; nbPost
    // gives two keys, and an action without a key gives an empty string.
    QStringList keys;
    for (const RecordKey& k : kRecordKeys)
        if (k.action == button)
            keys << QKeySequence(k.keys).toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral(", "));
}

void AddRecordKeys(TDBNavigator* navigator)
{
    // One filter serves the whole application; it is parented to qApp so it goes with it, and the
    // QPointer lets a later call notice a destroyed filter and install a new one.
    static QPointer<RecordKeyPriority> priority;
    if (!priority) {
        priority = new RecordKeyPriority;
        priority->setParent(qApp);
        qApp->installEventFilter(priority);
    }
    for (const RecordKey& k : kRecordKeys) {
        // The shortcuts are children of the navigator's widget and go with it; WindowShortcut lets
        // them fire from any widget of that window.
        auto* shortcut = new QShortcut(QKeySequence(k.keys), navigator->Widget());
        shortcut->setContext(Qt::WindowShortcut);
        // Several navigators in one window share the keys: whichever is told, the acting
        // one answers.
        const auto act = [navigator, action = k.action] { Act(navigator, action); };
        QObject::connect(shortcut, &QShortcut::activated, navigator, act);
        // With two navigators in a window every key is bound twice and Qt then emits only
        // activatedAmbiguously, so both signals lead to Act.
        QObject::connect(shortcut, &QShortcut::activatedAmbiguously, navigator, act);
    }
}

}  // namespace dbui
