#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace paperwork {

// What a document template is filled with. A tag is a name between two "#": "#Заказчик#".
// The lab edits its templates in Writer, which may split a tag into runs of different
// formatting; a tag is found across them, within its paragraph.
struct TemplateData {
    // Tags filled wherever they stand (header, totals, page header and footer).
    QHash<QString, QString> fields;
    // Tags of one listed item each. The table row (or, outside a table, the paragraph or
    // list item) holding any of them is repeated once per item, in order, and removed when
    // there is none.
    QStringList rowTags;
    QList<QStringList> rows;  // values in the order of rowTags
};

// Fills an OpenDocument text: a packaged ".odt" (its content and styles), or the flat XML
// form Writer also saves (".fodt"). The result takes the template's form. A tag the data does
// not name stays as written. Throws rtl::Exception, in Russian, for a template that cannot be
// read as such a document or a result that cannot be written.
void FillTemplate(const QString& templatePath, const TemplateData& data, const QString& targetPath);

// The same on one XML part of a document.
QByteArray FillXml(const QByteArray& xml, const TemplateData& data);

// Whether the file is a packaged document (a zip archive) rather than flat XML.
bool IsPackaged(const QString& path);

}  // namespace paperwork
