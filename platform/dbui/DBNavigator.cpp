/*
 * A row of tool buttons that move through, edit and refresh the data set of a data source.
 * NavigatorLink passes every data set notification to UpdateButtons, which enables each button
 * from the cursor position, CanModify and the editing state. Clicks go through
 * ui::Application->Dispatch to BtnClick, which calls the data set operation of that button.
 * Resizing the row calls LayoutButtons, which shares the width among the visible buttons. Index i
 * into kLooks, kAccessibleNames and buttons_ is the button with bit i.
 */
#include "DBNavigator.h"

#include "RecordActions.h"
#include "RecordKeys.h"
#include "ui/Application.h"

#include <QToolButton>

namespace dbui {

namespace {

// glyph is the button's text; hint starts its tooltip.
struct ButtonLook {
    const char* glyph;
    const char* hint;
};

// In the order of the buttons' bits.
const ButtonLook kLooks[TDBNavigator::kButtonCount] = {
    {"|◀", "Первая запись"},
    {"◀", "Предыдущая запись"},
    {"▶", "Следующая запись"},
    {"▶|", "Последняя запись"},
    {"+", "Добавить запись"},
    {"−", "Удалить запись"},
    {"✎", "Изменить запись"},
    {"✔", "Сохранить запись"},
    {"✖", "Отменить изменения"},
    {"↻", "Обновить данные"},
};

// What a screen reader calls each button, in the same order.
const char* const kAccessibleNames[TDBNavigator::kButtonCount] = {
    "Первая запись",
    "Предыдущая запись",
    "Следующая запись",
    "Последняя запись",
    "Новая запись",
    "Удалить запись",
    "Изменить запись",
    "Сохранить запись",
    "Отменить изменения",
    "Обновить записи",
};

TDBNavigator::TNavigateBtn ButtonAt(int index)
{
    // Example: index 3 gives bit 8, the fourth button.
    return TDBNavigator::TNavigateBtn(1 << index);
}

}  // namespace

class NavigatorWidget : public QWidget {
public:
    explicit NavigatorWidget(TDBNavigator* navigator) : navigator_(navigator) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The buttons are placed by hand, so each resize lays them out again.
        navigator_->LayoutButtons();
    }

private:
    TDBNavigator* navigator_;
};

// Each notification recomputes the enabled state of all buttons.
void NavigatorLink::ActiveChanged() { navigator_->UpdateButtons(); }
void NavigatorLink::DataSetChanged() { navigator_->UpdateButtons(); }
void NavigatorLink::DataSetScrolled() { navigator_->UpdateButtons(); }
void NavigatorLink::RecordChanged(db::TField*) { navigator_->UpdateButtons(); }
void NavigatorLink::EditingChanged() { navigator_->UpdateButtons(); }

TDBNavigator::TDBNavigator(ui::TComponent* owner)
    : ui::TControl(owner), visible_(TButtonSet::fromInt((1 << kButtonCount) - 1))
{
    auto* row = new NavigatorWidget(this);
    row->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new QToolButton(row);
        // Neither the row nor its buttons take keyboard focus, so a click leaves focus on the
        // control being edited.
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(QString::fromUtf8(kLooks[i].glyph));
        // The index is captured by value, so each button calls BtnClick with its own bit.
        QObject::connect(button, &QToolButton::clicked, this, [this, i] {
            ui::Application->Dispatch([this, i] { BtnClick(ButtonAt(i)); });
        });
        buttons_[i] = button;
    }
    SetWidget(row);
    NameButtons();
    AddRecordKeys(this);
    // With no data source yet, data is null and every button starts disabled.
    UpdateButtons();
}

TDBNavigator::~TDBNavigator() = default;

void TDBNavigator::NameButtons()
{
    Widget()->setAccessibleName(QStringLiteral("Навигатор записей"));
    for (int i = 0; i < kButtonCount; ++i) {
        buttons_[i]->setAccessibleName(QString::fromUtf8(kAccessibleNames[i]));
        // The keys are said with the button and shown in its tip.
        const QString keys = RecordKeysText(ButtonAt(i));
        const QString hint = QString::fromUtf8(kLooks[i].hint);
        buttons_[i]->setAccessibleDescription(keys);
        // The tip is the hint alone when the button has no keys, otherwise the hint with its keys
        // in parentheses.
        buttons_[i]->setToolTip(keys.isEmpty() ? hint : QStringLiteral("%1 (%2)").arg(hint, keys));
    }
}

void TDBNavigator::SetDataSource(db::TDataSource* source)
{
    link_.SetDataSource(source);
    UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons)
{
    visible_ = buttons;
    for (int i = 0; i < kButtonCount; ++i)
        buttons_[i]->setVisible(visible_.testFlag(ButtonAt(i)));
    // Hidden buttons take no width, so the visible ones share it again.
    LayoutButtons();
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const
{
    for (int i = 0; i < kButtonCount; ++i)
        if (ButtonAt(i) == button)
            return buttons_[i];
    // A value that is not one button's bit, such as a combination, finds no button.
    return nullptr;
}

void TDBNavigator::LayoutButtons()
{
    QList<QToolButton*> shown;
    for (int i = 0; i < kButtonCount; ++i)
        if (visible_.testFlag(ButtonAt(i)))
            shown.append(buttons_[i]);
    // With no visible button there is nothing to place and no division by zero.
    if (shown.isEmpty())
        return;
    // The width is shared out equally; the pixels left over go one each to the first buttons.
    const int total = Widget()->width();
    const int each = total / int(shown.size());
    int extra = total - each * int(shown.size());
    int x = 0;
    for (QToolButton* button : shown) {
        // Example: width 100 over 3 buttons gives 33 each with 1 left over, so the widths are 34,
        // 33 and 33.
        const int w = each + (extra > 0 ? 1 : 0);
        if (extra > 0)
            --extra;
        button->setGeometry(x, 0, w, Widget()->height());
        x += w;
    }
}

void TDBNavigator::UpdateButtons()
{
    // Notifications arriving while the control is being destroyed change nothing.
    if (IsDestroying())
        return;
    db::TDataSet* data = link_.Active() ? link_.DataSet() : nullptr;
    const bool canModify = data && data->CanModify();
    const bool editing = link_.Editing();
    const bool atStart = !data || data->Bof();
    const bool atEnd = !data || data->Eof();
    // First and Prior are off at the start, Next and Last at the end, Delete on an empty set, Edit
    // while editing, and Post and Cancel unless editing; nothing that changes data is on without
    // CanModify.
    const bool enabled[kButtonCount] = {
        !atStart,
        !atStart,
        !atEnd,
        !atEnd,
        canModify,
        canModify && !data->IsEmpty(),
        canModify && !editing,
        canModify && editing,
        canModify && editing,
        canModify,
    };
    for (int i = 0; i < kButtonCount; ++i)
        buttons_[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button)
{
    db::TDataSet* data = link_.Active() ? link_.DataSet() : nullptr;
    // A closed link makes every click do nothing.
    if (!data)
        return;
    switch (button) {
    case nbFirst: data->First(); break;
    case nbPrior: data->Prior(); break;
    case nbNext: data->Next(); break;
    case nbLast: data->Last(); break;
    case nbInsert: data->Insert(); break;
    // Delete goes through DeleteRecord with the confirm setting rather than calling the data set
    // directly.
    case nbDelete: DeleteRecord(data, confirmDelete_); break;
    case nbEdit: data->Edit(); break;
    case nbPost: data->Post(); break;
    case nbCancel: data->Cancel(); break;
    case nbRefresh: data->Refresh(); break;
    }
}

}  // namespace dbui
