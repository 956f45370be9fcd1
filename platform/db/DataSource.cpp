/*
 * Sits between one data set and the links that follow it: a source adds itself to the data set's
 * sources_ list and keeps links_, which each link joins through SetDataSource. Notify and
 * NotifyChanging are private and open to TDataSet as a friend, and they pass each event on to the
 * links' virtual handlers. TFieldDataLink turns those handlers into callbacks for a control bound
 * to one named field. Source and link each remove themselves from the other's list when destroyed,
 * so neither is left pointing at a dead object.
 */
#include "DataSource.h"

#include "rtl/Exception.h"

#include <exception>

namespace db {

TDataSource::TDataSource(ui::TComponent* owner) : ui::TComponent(owner) {}

TDataSource::~TDataSource()
{
    // dataSet_ is a QPointer, so a data set destroyed first reads as null here and is not touched.
    if (dataSet_)
        dataSet_->sources_.removeAll(this);
    // The links outlive the source. Clearing source_ keeps their destructors away from this list,
    // and clearing active_ makes them start as inactive if they are bound again.
    for (TDataLink* link : links_) {
        link->source_ = nullptr;
        link->active_ = false;
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    // Rebinding to the same data set would add this source to sources_ a second time and send a
    // needless notification.
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        dataSet_->sources_.removeAll(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->sources_.append(this);
    // Links check Active again, since the new data set may be open where the old one was closed,
    // or the other way round.
    TellActive();
}

void TDataSource::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    TellActive();
}

TDataSetState TDataSource::State() const
{
    // While disabled, the source reports dsInactive whatever the data set's state is, so its links
    // see Active() as false.
    return dataSet_ && enabled_ ? dataSet_->State() : dsInactive;
}

void TDataSource::TellActive()
{
    // Unlike Notify, this also runs while disabled, which is how links learn that
    // SetEnabled(false) made them inactive. The first exception is kept and rethrown after every
    // link has been told; later ones are dropped.
    std::exception_ptr failure;
    // A handler may call SetDataSource and change links_, so the loop walks over a copy.
    const QList<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        try {
            link->TellActive();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TDataSource::Notify(TDataEvent event, TField* field)
{
    // No events reach links while the source is disabled. SetEnabled(true) refreshes them through
    // TellActive instead.
    if (!enabled_)
        return;
    std::exception_ptr failure;
    const QList<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        // A link that an earlier one removed is not told.
        if (!links_.contains(link))
            continue;
        try {
            link->Notify(event, field);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TDataSource::NotifyChanging(TField* field)
{
    if (!enabled_)
        return;
    // There is no catch here. The first link that throws ends the loop, and its exception reaches
    // the caller, which is how a link refuses the change; later links are not asked.
    const QList<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (links_.contains(link))
            link->DataSetChanging(field);
}

TDataLink::~TDataLink()
{
    if (source_)
        source_->links_.removeAll(this);
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == source_)
        return;
    if (source_)
        source_->links_.removeAll(this);
    source_ = source;
    if (source_)
        source_->links_.append(this);
    TellActive();
}

TDataSet* TDataLink::DataSet() const
{
    return source_ ? source_->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    return source_ && source_->State() != dsInactive;
}

bool TDataLink::Editing() const
{
    const TDataSetState state = source_ ? source_->State() : dsInactive;
    return state == dsEdit || state == dsInsert;
}

// Returns false when inactive. The data set's Edit is called only if the record is not already
// being edited, the source allows AutoEdit and the data set can be modified. The result is read
// back from the state, so an Edit that neither throws nor changes the state yields false.
bool TDataLink::Edit()
{
    if (!Active())
        return false;
    if (!Editing() && source_->AutoEdit() && DataSet()->CanModify())
        DataSet()->Edit();
    return Editing();
}

void TDataLink::TellActive()
{
    const bool now = Active();
    // Only an inactive-to-inactive call is skipped. An active link told again, for example when
    // moved to another open source, runs ActiveChanged once more.
    if (now == active_ && !now)
        return;
    active_ = now;
    ActiveChanged();
}

void TDataLink::Notify(TDataEvent event, TField* field)
{
    switch (event) {
    case TDataEvent::ActiveChanged:
        TellActive();
        break;
    case TDataEvent::DataSetChanged:
        DataSetChanged();
        break;
    case TDataEvent::DataSetScrolled:
        DataSetScrolled();
        break;
    case TDataEvent::RecordChanged:
        RecordChanged(field);
        break;
    case TDataEvent::EditingChanged:
        EditingChanged();
        break;
    case TDataEvent::UpdateData:
        UpdateData();
        break;
    }
}

void TFieldDataLink::SetFieldName(const QString& name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const
{
    return Active() && field_ && field_->CanModify();
}

void TFieldDataLink::Reset()
{
    DataChange();
}

void TFieldDataLink::UpdateField()
{
    // field_ is cleared first, so an inactive link, an empty name or a failed lookup each leave it
    // null.
    field_ = nullptr;
    QString missing;
    if (Active() && !fieldName_.isEmpty()) {
        field_ = DataSet()->FindField(fieldName_);
        if (!field_)
            missing = fieldName_;
    }
    // The control is refreshed before the error is thrown, so it shows the cleared field even when
    // the name was not found.
    DataChange();
    if (!missing.isEmpty()) {
        const QString message = QStringLiteral("Field '%1' not found").arg(missing);
        // control_ is a QPointer: without a control, or once it is destroyed, the message carries
        // no control name.
        throw rtl::EDatabaseError(control_ ? rtl::ComponentMessage(control_->Name(), message) : message);
    }
}

void TFieldDataLink::DataChange()
{
    // Reshowing the stored value discards any pending text, so the flag is dropped.
    modified_ = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    if (OnActiveChange)
        OnActiveChange();
    // The callback runs before the field is looked up again, so it still sees the previous field_.
    UpdateField();
}

void TFieldDataLink::DataSetChanged()
{
    DataChange();
}

void TFieldDataLink::DataSetScrolled()
{
    DataChange();
}

void TFieldDataLink::RecordChanged(TField* field)
{
    // A null field means the whole record changed. A change to any other field is ignored.
    if (!field || field == field_)
        DataChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::UpdateData()
{
    // The flag is cleared only after the callback returns, so if OnUpdateData throws, the text
    // stays pending and is tried again next time.
    if (!modified_ || !field_)
        return;
    if (OnUpdateData)
        OnUpdateData();
    modified_ = false;
}

}  // namespace db
