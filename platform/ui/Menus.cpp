#include "Menus.h"

#include "Application.h"
#include "LayoutLetters.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace ui {

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), bar_(new QMenuBar)
{
    InstallLayoutLetters();
}

TMainMenu::~TMainMenu()
{
    // The window that shows the bar owns it once it is set.
    if (bar_ && !bar_->parent())
        delete bar_.data();
}

QList<TMenuItem*> TMainMenu::Items() const
{
    QList<TMenuItem*> items;
    for (TComponent* c : Owner()->Components())
        if (auto* item = qobject_cast<TMenuItem*>(c); item && item->Parent() == this)
            items.append(item);
    return items;
}

void TMainMenu::Loaded()
{
    for (TMenuItem* item : Items())
        Build(bar_.data(), item);
}

// Adds an item to the bar or to a submenu: a submenu of its own when it has items, else a
// command.
template <typename Container>
void TMainMenu::Build(Container* container, TMenuItem* item)
{
    if (item->Items().isEmpty()) {
        item->action_ = container->addAction(item->Caption());
        if (!item->ShortCut().isEmpty()) {
            item->action_->setShortcut(QKeySequence(item->ShortCut()));
            item->action_->setShortcutContext(Qt::ApplicationShortcut);
        }
    } else {
        QMenu* menu = container->addMenu(item->Caption());
        menu->installEventFilter(this);
        item->action_ = menu->menuAction();
        for (TMenuItem* child : item->Items())
            Build(menu, child);
    }
    QObject::connect(item->action_, &QAction::triggered, item, [item] {
        Application->Dispatch([item] { item->Click(); });
    });
}

bool TMainMenu::eventFilter(QObject* watched, QEvent* event)
{
    // F1 in an open menu asks for the application's help file.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        Application->Dispatch([] { Application->HelpContext(0); });
        return true;
    }
    return TComponent::eventFilter(watched, event);
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

void TMenuItem::SetParentComponent(TComponent* parent)
{
    parent_ = parent;
    if (auto* item = qobject_cast<TMenuItem*>(parent))
        item->items_.append(this);
}

void TMenuItem::Click()
{
    onClick_(static_cast<QObject*>(this));
}

}  // namespace ui
