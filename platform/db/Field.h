#pragma once

#include "Engine.h"

#include <QChar>
#include <QString>
#include <QVariant>

namespace db {

class TDataSet;

// One column of an open data set, seen through the data set's current record (or, for a
// grid, any shown row). Its value tells null from the empty text.
class TField {
public:
    TField(TDataSet* dataSet, int index, const ColumnInfo& column);

    TDataSet* DataSet() const { return dataSet_; }
    int Index() const { return index_; }
    const QString& FieldName() const { return column_.name; }
    TFieldType DataType() const { return column_.type; }
    // The declared length of a text field; 0 when none is declared.
    int Size() const { return column_.size; }
    bool AutoIncrement() const { return column_.autoIncrement; }
    bool InPrimaryKey() const { return column_.keyPosition > 0; }
    bool Required() const { return column_.notNull && !column_.autoIncrement; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    // Whether a value may be stored into it now: the engine numbers an autoincrement field.
    bool CanModify() const;

    // The value in the current record: null when there is none.
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // Stores a value into the record being edited or inserted.
    void SetValue(const QVariant& value);

    // The text a bound control shows; empty for null and when there is no current record.
    QString DisplayText() const { return DisplayTextOf(Value()); }
    // The text a control edits; parses back with SetText.
    QString Text() const { return DisplayText(); }
    QString AsString() const { return DisplayText(); }
    // Parses the text for this field's kind and stores it; an empty text is null except
    // for a text field. Throws EConvertError for a text the kind cannot hold.
    void SetText(const QString& text);

    QVariant ValueAt(int row) const;
    QString DisplayTextAt(int row) const { return DisplayTextOf(ValueAt(row)); }

    // Whether a typed character can belong to a text of this field's kind.
    bool IsValidChar(QChar c) const;

    QString DisplayTextOf(const QVariant& value) const;
    QVariant ParseText(const QString& text) const;

private:
    TDataSet* dataSet_;
    int index_;
    ColumnInfo column_;
    bool readOnly_ = false;
};

// The general form of a fractional number: up to 15 significant digits with the locale's
// decimal separator.
QString FloatToText(double value);

}  // namespace db
