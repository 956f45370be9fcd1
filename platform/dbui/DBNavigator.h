#pragma once

#include "db/DataSource.h"
#include "ui/Controls.h"

#include <QFlags>

class QToolButton;

namespace dbui {

class TDBNavigator;

// The navigator's hold on its data source: every notification re-enables the buttons.
class NavigatorLink : public db::TDataLink {
public:
    explicit NavigatorLink(TDBNavigator* navigator) : navigator_(navigator) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(db::TField* field) override;
    void EditingChanged() override;

private:
    TDBNavigator* navigator_;
};

// A row of equal-width buttons that act on the data set behind its data source. Of the ten
// buttons it shows all or the ones listed in VisibleButtons, in their fixed order; each is
// enabled only while its action makes sense, and all are disabled while the data set is
// closed. The buttons never take the keyboard focus; the record keys of its window do their
// actions (see RecordKeys.h).
class TDBNavigator : public ui::TControl {
    Q_OBJECT
    Q_PROPERTY(db::TDataSource* DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(TButtonSet VisibleButtons READ VisibleButtons WRITE SetVisibleButtons)
    Q_PROPERTY(bool ConfirmDelete READ ConfirmDelete WRITE SetConfirmDelete)

public:
    enum TNavigateBtn {
        nbFirst = 0x1,
        nbPrior = 0x2,
        nbNext = 0x4,
        nbLast = 0x8,
        nbInsert = 0x10,
        nbDelete = 0x20,
        nbEdit = 0x40,
        nbPost = 0x80,
        nbCancel = 0x100,
        nbRefresh = 0x200,
    };
    Q_DECLARE_FLAGS(TButtonSet, TNavigateBtn)
    Q_FLAG(TButtonSet)

    static constexpr int kButtonCount = 10;

    explicit TDBNavigator(ui::TComponent* owner = nullptr);
    ~TDBNavigator() override;

    db::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource* source);
    TButtonSet VisibleButtons() const { return visible_; }
    void SetVisibleButtons(TButtonSet buttons);
    bool ConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool v) { confirmDelete_ = v; }

    QToolButton* Button(TNavigateBtn button) const;
    // A press of the button, as the user makes it; what the action raises reaches the caller.
    void BtnClick(TNavigateBtn button);

private:
    friend class NavigatorLink;
    friend class NavigatorWidget;
    void UpdateButtons();
    void LayoutButtons();
    void NameButtons();

    NavigatorLink link_{this};
    TButtonSet visible_;
    bool confirmDelete_ = true;
    QToolButton* buttons_[kButtonCount] = {};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBNavigator::TButtonSet)

}  // namespace dbui
