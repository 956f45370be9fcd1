#pragma once

#include "Component.h"
#include "Method.h"

#include <QMenuBar>
#include <QPointer>

class QAction;
class QMenu;

namespace ui {

class TMenuItem;

// A window's menu bar. Its items are nested in it in the description, left to right; an item
// with items of its own opens a submenu, one without is a command on the bar itself.
class TMainMenu : public TComponent {
    Q_OBJECT

public:
    explicit TMainMenu(TComponent* owner = nullptr);
    ~TMainMenu() override;

    QMenuBar* MenuBar() const { return bar_; }
    QList<TMenuItem*> Items() const;
    void Loaded() override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    template <typename Container>
    void Build(Container* container, TMenuItem* item);

    QPointer<QMenuBar> bar_;
};

class TMenuItem : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(ui::TMethod OnClick READ OnClick WRITE SetOnClick)
    Q_PROPERTY(QString ShortCut READ ShortCut WRITE SetShortCut)

public:
    explicit TMenuItem(TComponent* owner = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption) { caption_ = caption; }
    TMethod OnClick() const { return onClick_; }
    void SetOnClick(const TMethod& m) { onClick_ = m; }
    // Keys as Qt writes them ("Ctrl+Shift+H"). A main menu's shortcut works in every window
    // of the program: the windows it opens have no menus of their own.
    QString ShortCut() const { return shortCut_; }
    void SetShortCut(const QString& keys) { shortCut_ = keys; }

    TComponent* Parent() const { return parent_; }
    QList<TMenuItem*> Items() const { return items_; }
    QAction* Action() const { return action_; }

    // The item chosen, as by the user.
    void Click();

    void SetParentComponent(TComponent* parent) override;

private:
    friend class TMainMenu;
    QString caption_;
    TMethod onClick_;
    QString shortCut_;
    TComponent* parent_ = nullptr;
    QList<TMenuItem*> items_;
    QAction* action_ = nullptr;
};

}  // namespace ui
