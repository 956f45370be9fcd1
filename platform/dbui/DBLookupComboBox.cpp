/*
 * Implements the lookup box as a QComboBox subclass driven by TDBLookupComboBox, plus what a
 * screen reader sees of it. User input (a row accepted in the open list, arrow keys, typed
 * characters) goes through ui::Application->Dispatch to the control's Select methods, which
 * position the list data set and update key_ and text_. The widget always paints text_, never its
 * own current item. The LookupListLink passes data set notifications to ListClosed,
 * ListRowsChanged and ListMoved, so the box follows moves made elsewhere, with OnClick for those
 * deferred by ScheduleFollowClick. Items and listKeys_ are rebuilt together by FillList each time
 * the list opens, so row i of the combo maps to listKeys_[i].
 */
#include "DBLookupComboBox.h"

#include "db/ADO.h"
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/TextTips.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStylePainter>
#include <algorithm>
#include <exception>
#include <utility>

namespace dbui {

namespace {

// A list under the box, not a menu over it: styles that pop a menu ignore the row limit.
class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override
    {
        // Returning 0 asks the style for a list view under the box, which honours
        // setMaxVisibleItems.
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

}  // namespace

class LookupWidget : public QComboBox {
public:
    explicit LookupWidget(TDBLookupComboBox* control) : control_(control)
    {
        // setStyle does not take ownership, so the style is parented to the box and deleted with
        // it.
        auto* style = new ListPopupStyle;
        style->setParent(this);
        setStyle(style);
        setMaxVisibleItems(TDBLookupComboBox::kDropDownRows);
        // `activated` comes only from the user accepting a row of the open list.
        connect(this, &QComboBox::activated, this, [this](int row) {
            ui::Application->Dispatch([this, row] {
                // The bounds check keeps a row that listKeys_ no longer holds, for example after
                // ListClosed cleared it, from being indexed.
                if (row >= 0 && row < control_->listKeys_.size())
                    control_->SelectKey(control_->listKeys_[row]);
            });
        });
    }

    void showPopup() override
    {
        // filled is true only when FillList ran and reported true, so a closed list source leaves
        // the popup shut.
        bool filled = false;
        ui::Application->Dispatch([this, &filled] { filled = control_->FillList(); });
        if (!filled)
            return;
        QComboBox::showPopup();
        // The popup only has its final geometry once shown, so it is widened afterwards.
        FitPopupWidth();
    }

    // What the closed box shows: the text of the record last selected.
    QString ShownText() const { return control_->text_; }

    // Tells a screen reader that the box shows another text: as a change of its text, and as
    // a new selection (what a reader says of a drop-down list).
    void AnnounceText(const QString& before)
    {
        const QString now = ShownText();
        // Example: "" to "Oslo" sends an insert, "Oslo" to "" a remove, "A" to "B" an update, and
        // an unchanged text no text event.
        if (before.isEmpty() && !now.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, 0, now);
            QAccessible::updateAccessibility(&inserted);
        } else if (!before.isEmpty() && now.isEmpty()) {
            QAccessibleTextRemoveEvent removed(this, 0, before);
            QAccessible::updateAccessibility(&removed);
        } else if (before != now) {
            QAccessibleTextUpdateEvent updated(this, 0, before, now);
            QAccessible::updateAccessibility(&updated);
        }
        // The value change is sent on every call, even when the text did not change.
        QAccessibleValueChangeEvent event(this, now);
        QAccessible::updateAccessibility(&event);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QStyleOptionComboBox option;
            initStyleOption(&option);
            // The tip compares the shown text with the width of the edit field, not the whole box
            // including its arrow.
            const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
            return ui::ShowTipIfCut(static_cast<QHelpEvent*>(event), this, ShownText(), field.width());
        }
        return QComboBox::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // The combo's current item may be any row or none, because items exist only while the list
        // is filled, so the control's text is painted in its place.
        option.currentText = control_->text_;
        option.currentIcon = QIcon();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // The keypad modifier is masked so keypad arrows count as plain arrows.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const int key = event->key();
        // F4 and Alt+Up/Down open the list, as on a standard drop-down.
        if (key == Qt::Key_F4 || ((key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier)) {
            showPopup();
            return;
        }
        // Plain Up/Down step the list source's cursor, not the combo's items, which are empty
        // while the list is closed.
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
            ui::Application->Dispatch([this, key] { control_->SelectStep(key == Qt::Key_Up ? -1 : 1); });
            return;
        }
        const QString typed = event->text();
        // Only one printable character without Ctrl or Alt starts a typed selection; Shift is
        // allowed, so capitals search too.
        if (typed.size() == 1 && typed[0].isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            ui::Application->Dispatch([this, c = typed[0]] { control_->SelectTyped(c); });
            return;
        }
        // Any other key goes to the parent; QComboBox's own key handling is never called, so it
        // cannot change the current item.
        event->ignore();
    }

    // The wheel never selects; the event goes to the parent so a scrolling form keeps scrolling.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void focusOutEvent(QFocusEvent* event) override
    {
        QComboBox::focusOutEvent(event);
        // Leaving the box ends the typed prefix, so typing after returning starts a new search.
        control_->typed_.clear();
    }

private:
    // The open list is as wide as the box, and wider when its longest text needs it, up to
    // the screen's width; it stays on the screen.
    void FitPopupWidth()
    {
        QWidget* popup = view()->window();
        // When the view is not in a separate popup window there is no popup to widen.
        if (popup == window())
            return;
        const QFontMetrics metrics(view()->font());
        int textWidth = 0;
        for (int row = 0; row < count(); ++row)
            textWidth = std::max(textWidth, metrics.horizontalAdvance(itemText(row)));
        // Room for the item's focus frame on both sides plus a small padding.
        const int itemMargins = 2 * (view()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1) + 4;
        // A scroll bar is reserved only when the rows exceed the visible limit (kDropDownRows).
        const int scrollBar = count() > maxVisibleItems() ? view()->verticalScrollBar()->sizeHint().width() : 0;
        // The frame is what the popup adds around the viewport, not counting a scroll bar already
        // shown.
        const int frame = popup->width() - view()->viewport()->width()
                          - (view()->verticalScrollBar()->isVisible() ? view()->verticalScrollBar()->width() : 0);
        const QRect screen = (popup->screen() ? popup->screen() : this->screen())->availableGeometry();
        // Example: box 200, longest text 260, margins 10, no scroll bar, frame 2 gives 272; on a
        // 1920-wide screen the popup becomes 272 wide.
        const int wanted = std::min(screen.width(), std::max(width(), textWidth + itemMargins + scrollBar + frame));
        QRect r = popup->geometry();
        // The popup starts at the box's left edge, then is shifted only as far as needed to stay
        // on the screen.
        r.setLeft(mapToGlobal(QPoint(0, 0)).x());
        r.setWidth(wanted);
        if (r.right() > screen.right())
            r.moveRight(screen.right());
        if (r.left() < screen.left())
            r.moveLeft(screen.left());
        popup->setGeometry(r);
    }

    TDBLookupComboBox* control_;
};

namespace {

// What a screen reader learns of a lookup box: its own name, and the text it shows as its
// text, not the row its list happens to hold. It is not editable: typing selects, it never
// edits the text.
class LookupAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // Reported with the combo box role, whatever the list holds.
    explicit LookupAccessible(LookupWidget* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        // The value is the control's shown text, not the text of the combo's current row.
        if (t == QAccessible::Value)
            return Shown();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = false;
        s.expandable = true;
        // The list counts as expanded exactly while its view is visible.
        s.expanded = Box()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // No children are exposed, so a reader does not walk the rows of a list that is filled only
    // while open.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // The shown text, whole; no selection, the caret at its start.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = Shown();
        // Example: shown "Oslo", text(2, -1) gives "lo"; text(-3, 10) is clamped to 0..4 and gives
        // the whole text.
        startOffset = std::clamp(startOffset, 0, int(shown.size()));
        endOffset = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, startOffset, int(shown.size()));
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Shown().size()); }
    // There is never a selection; both ends report 0.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // No attributes, spanning the whole text.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    // The cast holds because the factory creates this interface only for a LookupWidget.
    LookupWidget* Box() const { return static_cast<LookupWidget*>(widget()); }
    QString Shown() const { return Box()->ShownText(); }
};

QAccessibleInterface* LookupAccessibleFactory(const QString&, QObject* object)
{
    // nullptr for any other object lets Qt use its other factories or the default interface.
    if (auto* box = dynamic_cast<LookupWidget*>(object))
        return new LookupAccessible(box);
    return nullptr;
}

}  // namespace

void LookupListLink::ActiveChanged()
{
    // A closed list source closes the open list, whose rows no longer exist.
    if (!Active())
        box_->ListClosed();
    // Every activation change rechecks the field names, so reopening a list without those fields
    // raises here.
    box_->CheckFields();
}

void LookupListLink::DataSetChanged()
{
    box_->ListRowsChanged();
}

void LookupListLink::DataSetScrolled()
{
    box_->ListMoved();
}

TDBLookupComboBox::TDBLookupComboBox(ui::TComponent* owner)
    : ui::TWinControl(owner), typingPause_(new QTimer(this))
{
    // The static local installs the factory once per process, on the first construction.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(LookupAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    SetWidget(new LookupWidget(this));
    // Single shot: the timer is restarted by each typed character and fires once typing pauses.
    typingPause_->setSingleShot(true);
    connect(typingPause_, &QTimer::timeout, this, [this] { ReportTypedError(); });
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

LookupWidget* TDBLookupComboBox::Box() const
{
    return static_cast<LookupWidget*>(Widget());
}

db::TDataSet* TDBLookupComboBox::ListDataSet() const
{
    // Null while the link is inactive; every method that needs the list returns early on that.
    return link_.Active() ? link_.DataSet() : nullptr;
}

void TDBLookupComboBox::SetListSource(db::TDataSource* source)
{
    link_.SetDataSource(source);
}

void TDBLookupComboBox::SetKeyField(const QString& name)
{
    keyField_ = name;
    CheckFields();
}

void TDBLookupComboBox::SetListField(const QString& name)
{
    listField_ = name;
    CheckFields();
}

void TDBLookupComboBox::CheckFields() const
{
    db::TDataSet* list = ListDataSet();
    if (!list)
        return;
    for (const QString& name : {keyField_, listField_})
        if (!name.isEmpty() && !list->FindField(name))
            throw rtl::EDatabaseError(
                rtl::ComponentMessage(Name(), QStringLiteral("Field '%1' not found").arg(name)));
}

void TDBLookupComboBox::ListClosed()
{
    // Hiding the popup before clearing listKeys_ leaves no rows the user could still accept.
    Box()->hidePopup();
    listKeys_.clear();
}

void TDBLookupComboBox::SelectKey(const QVariant& key)
{
    db::TDataSet* list = ListDataSet();
    if (!list)
        return;
    // An unchanged key skips the move but still repaints and fires OnClick below.
    if (!SameKey(key_, key)) {
        // A key that cannot be searched for is not found; the list source refusing to move
        // (a record that cannot leave editing) leaves the box as it was. A move that fails
        // after the cursor left has already put that record into the box, and is owed its
        // OnClick like a move made elsewhere.
        const QVariant before = key_;
        // While set, moves that Locate triggers do not schedule a follow click, since this method
        // fires OnClick itself.
        selecting_ = true;
        const auto restore = qScopeGuard([&] {
            selecting_ = false;
            // The guard is destroyed at the end of this block, so selecting_ is already false when
            // OnClick fires below.
            if (std::uncaught_exceptions() > 0 && !SameKey(before, key_))
                ScheduleFollowClick();
        });
        const bool found = list->Locate(keyField_, key);
        // The key is kept even when Locate finds no record; the text then becomes empty, e.g. key
        // 42 missing shows an empty box.
        key_ = key;
        db::TField* field = found ? list->FindField(listField_) : nullptr;
        const QString shownBefore = std::exchange(text_, field ? field->DisplayText() : QString());
        Box()->AnnounceText(shownBefore);
    }
    Box()->update();
    // OnClick errors reach the caller; through SelectTyped they are held for ReportTypedError.
    onClick_(static_cast<QObject*>(this));
}

void TDBLookupComboBox::SelectStep(int distance)
{
    db::TDataSet* list = ListDataSet();
    if (!list)
        return;
    // A step ends any typed prefix and drops an error still waiting to be reported.
    typed_.clear();
    typingPause_->stop();
    typedError_ = nullptr;
    {
        // The ListMoved notification during MoveBy already takes the new record's key, but
        // schedules no follow click; SelectKey below then finds the same key, skips Locate and
        // fires OnClick once.
        selecting_ = true;
        const auto restore = qScopeGuard([this] { selecting_ = false; });
        list->MoveBy(distance);
    }
    // An empty list has no key to select, so no OnClick either; at the first or last record MoveBy
    // stays put and OnClick still fires.
    if (list->IsEmpty())
        return;
    SelectKey(list->FieldByName(keyField_)->Value());
}

void TDBLookupComboBox::SelectTyped(QChar c)
{
    db::TDataSet* list = ListDataSet();
    if (!list)
        return;
    // The prefix restarts on the first character and after a pause longer than the keyboard input
    // interval.
    if (!lastTyped_.isValid() || lastTyped_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    lastTyped_.start();
    // Example: typed_ "ab" plus 'c' searches "abc"; a row "ABCD" matches and typed_ becomes "abc";
    // with no match typed_ stays "ab" and the next character extends "ab".
    const QString wanted = typed_ + c;
    db::TField* text = list->FieldByName(listField_);
    db::TField* key = list->FieldByName(keyField_);
    // Restarted on each character, so the pending error is reported only after no character
    // arrives for the interval.
    typingPause_->start(QApplication::keyboardInputInterval());
    // Rows are read by index without moving the cursor; the first matching row wins.
    for (int row = 0; row < list->RecordCount(); ++row) {
        if (text->DisplayTextAt(row).startsWith(wanted, Qt::CaseInsensitive)) {
            typed_ = wanted;
            // Cleared before the selection, so only the error of the latest selection waits to be
            // reported.
            typedError_ = nullptr;
            try {
                SelectKey(key->ValueAt(row));
            } catch (...) {
                typedError_ = std::current_exception();
            }
            return;
        }
    }
    QApplication::beep();
}

void TDBLookupComboBox::ReportTypedError()
{
    // exchange empties the slot, so each error is reported at most once.
    if (std::exception_ptr error = std::exchange(typedError_, nullptr))
        ui::Application->HandleException(error);
}

void TDBLookupComboBox::ListRowsChanged()
{
    // Only ADO table list sources are followed here, and only while the box holds a key.
    const auto* table = qobject_cast<const db::TADOTable*>(ListDataSet());
    if (key_.isNull() || !table)
        return;
    // A list of its own: its record renamed or deleted elsewhere, or a new one saved there,
    // is what the box shows from now on.
    if (!table->MasterSource()) {
        // Only in browse state, not while the list is being edited; OnClick is owed only when the
        // key changed and the box was not selecting itself.
        if (table->State() == db::dsBrowse && TakeCurrentRecord() && !selecting_)
            ScheduleFollowClick();
        return;
    }
    // A list that follows a master keeps the selection while the master's rows hold it.
    const db::TField* key = table->FindField(keyField_);
    if (!key)
        return;
    // Any row of the table filtered by the master that still holds key_ keeps the selection as it
    // is.
    for (int row = 0; row < table->RecordCount(); ++row) {
        const QVariant value = key->ValueAt(row);
        if (!value.isNull() && db::CompareValues(value, key_) == 0)
            return;
    }
    // Otherwise the key and text are cleared, without OnClick.
    key_ = QVariant();
    Box()->AnnounceText(std::exchange(text_, QString()));
    Box()->update();
}

void TDBLookupComboBox::ListMoved()
{
    if (TakeCurrentRecord() && !selecting_)
        ScheduleFollowClick();
}

bool TDBLookupComboBox::SameKey(const QVariant& a, const QVariant& b)
{
    // Two nulls are equal, a null and a value are not, and two values go to CompareValues.
    return a.isNull() == b.isNull() && (a.isNull() || db::CompareValues(a, b) == 0);
}

bool TDBLookupComboBox::TakeCurrentRecord()
{
    db::TDataSet* list = ListDataSet();
    const db::TField* keyField = list ? list->FindField(keyField_) : nullptr;
    const db::TField* textField = list ? list->FindField(listField_) : nullptr;
    // A closed list or a missing field leaves the box unchanged and reports no change.
    if (!keyField || !textField)
        return false;
    // An empty list gives a null key and an empty text.
    const QVariant key = list->IsEmpty() ? QVariant() : keyField->Value();
    const QString text = list->IsEmpty() ? QString() : textField->DisplayText();
    const bool keyChanged = !SameKey(key_, key);
    if (!keyChanged && text == text_)
        return false;
    key_ = key;
    const QString before = std::exchange(text_, text);
    Box()->update();
    Box()->AnnounceText(before);
    // A changed text with the same key (a rename) repaints and announces but reports false, so it
    // fires no OnClick.
    return keyChanged;
}

void TDBLookupComboBox::ScheduleFollowClick()
{
    // Only one follow click is pending at a time: many moves before the event loop runs give one
    // OnClick.
    if (std::exchange(followClickPending_, true))
        return;
    // After the move, when everything that follows the list source has followed it.
    QTimer::singleShot(0, this, [this] {
        // Reset before the handler runs, so a move inside OnClick can schedule another.
        followClickPending_ = false;
        try {
            onClick_(static_cast<QObject*>(this));
        } catch (...) {
            // Moving through another window's list shows no error of this box's handler: the
            // report's own refresh says it when it matters.
        }
    });
}

bool TDBLookupComboBox::DroppedDown() const
{
    return Box()->view()->isVisible();
}

void TDBLookupComboBox::DropDown()
{
    // Opening goes through showPopup, so the list is refilled from the list source first.
    if (!DroppedDown())
        Box()->showPopup();
}

bool TDBLookupComboBox::FillList()
{
    db::TDataSet* list = ListDataSet();
    if (!list)
        return false;
    // Opening the list ends any typed prefix.
    typed_.clear();
    db::TField* text = list->FieldByName(listField_);
    db::TField* key = list->FieldByName(keyField_);
    LookupWidget* box = Box();
    // Items and keys are rebuilt together so row i of the combo and listKeys_[i] stay paired.
    box->clear();
    listKeys_.clear();
    int selected = -1;
    for (int row = 0; row < list->RecordCount(); ++row) {
        box->addItem(text->DisplayTextAt(row));
        const QVariant value = key->ValueAt(row);
        listKeys_.append(value);
        // The first row whose key equals key_ is highlighted; a null key_ matches none.
        if (selected < 0 && !key_.isNull() && db::CompareValues(value, key_) == 0)
            selected = row;
    }
    // Without a match the row from the list source's RecNo is highlighted.
    box->setCurrentIndex(selected >= 0 ? selected : list->RecNo());
    return true;
}

}  // namespace dbui
