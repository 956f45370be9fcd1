/*
 * Fills OpenDocument templates by reading an XML part into a tree of Node that owns its children,
 * replacing "#name#" tags inside paragraphs, and writing the tree back. Filled runs the passes in
 * order: Parse, FillFields with the document-wide fields over the whole tree, then RepeatRows,
 * which clones each part holding a row tag once per row and fills each clone with that row's
 * values. Paragraph filling works on one string built from the paragraph's text nodes, each with
 * its offset, so a tag split across formatting runs is still found. FillPackage rewrites
 * content.xml and styles.xml inside a copy of a zipped template through libzip. FillTemplate picks
 * that route or the flat XML one by the file's first bytes.
 */
#include "OdfTemplate.h"

#include "rtl/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>
#include <vector>
#include <zip.h>

namespace paperwork {

namespace {

// A document part as read, every character kept: Writer's spaces between runs are text of
// their own, which a reader dropping whitespace-only text would lose.
struct Node {
    enum class Kind { Element, Text, Comment, Instruction };
    Kind kind = Kind::Element;
    QString name;  // qualified name of an element; target of an instruction
    QXmlStreamAttributes attributes;
    QString text;  // text, comment or instruction data
    // Non-owning back pointer; the owner is the parent's children vector. It is null on the
    // synthetic root and on a fresh Clone until Insert sets it.
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Deep copy of the subtree. Each child's parent is pointed at its new owner, but the copy's
    // own parent stays null, so it must go through Insert before IndexInParent or SetText is used
    // on it.
    std::unique_ptr<Node> Clone() const
    {
        auto copy = std::make_unique<Node>();
        copy->kind = kind;
        copy->name = name;
        copy->attributes = attributes;
        copy->text = text;
        for (const auto& child : children) {
            copy->children.push_back(child->Clone());
            copy->children.back()->parent = copy.get();
        }
        return copy;
    }

    // Linear search of the parent's children by address. It needs a parent, so it must not be
    // called on the root, and it gives -1 when the node is not found.
    qsizetype IndexInParent() const
    {
        for (qsizetype i = 0; i < qsizetype(parent->children.size()); ++i)
            if (parent->children[size_t(i)].get() == this)
                return i;
        return -1;
    }

    // The returned pointer stays valid after later inserts, because the vector moves only the
    // unique_ptrs and not the nodes.
    Node* Insert(qsizetype at, std::unique_ptr<Node> child)
    {
        child->parent = this;
        return children.insert(children.begin() + at, std::move(child))->get();
    }
};

std::unique_ptr<Node> TextNode(const QString& text)
{
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Text;
    node->text = text;
    return node;
}

std::unique_ptr<Node> ElementNode(const QString& name)
{
    auto node = std::make_unique<Node>();
    node->name = name;
    return node;
}

// The returned root is a nameless Element that is never written. Its children are the top-level
// items, and current walks down on each start tag and back up on each end tag. Whitespace-only
// text is kept as a Text node, which matters for Writer's spaces between runs.
std::unique_ptr<Node> Parse(const QByteArray& xml)
{
    auto root = std::make_unique<Node>();
    Node* current = root.get();
    QXmlStreamReader reader(xml);
    // Names stay as written, prefixes included, and so do the namespace declarations.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        // The XML declaration, DTD and document start and end are dropped; Serialize writes a
        // fresh "1.0" declaration.
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto element = ElementNode(reader.qualifiedName().toString());
            element->attributes = reader.attributes();
            current = current->Insert(qsizetype(current->children.size()), std::move(element));
            break;
        }
        case QXmlStreamReader::EndElement:
            current = current->parent;
            break;
        case QXmlStreamReader::Characters:
            current->Insert(qsizetype(current->children.size()), TextNode(reader.text().toString()));
            break;
        case QXmlStreamReader::Comment: {
            auto comment = std::make_unique<Node>();
            comment->kind = Node::Kind::Comment;
            comment->text = reader.text().toString();
            current->Insert(qsizetype(current->children.size()), std::move(comment));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            auto instruction = std::make_unique<Node>();
            instruction->kind = Node::Kind::Instruction;
            instruction->name = reader.processingInstructionTarget().toString();
            instruction->text = reader.processingInstructionData().toString();
            current->Insert(qsizetype(current->children.size()), std::move(instruction));
            break;
        }
        default:
            break;
        }
    }
    // Only "строка N: reason" is thrown here; the callers prefix it with the template's name.
    if (reader.hasError())
        throw rtl::Exception(QStringLiteral("строка %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
    return root;
}

// Attributes must follow the start tag before any child is written, which is why they come between
// the two. An element with no children is written self-closing. An element whose only child is an
// empty text node still gets a start and end pair.
void Write(QXmlStreamWriter& writer, const Node& node)
{
    switch (node.kind) {
    case Node::Kind::Text:
        writer.writeCharacters(node.text);
        return;
    case Node::Kind::Comment:
        writer.writeComment(node.text);
        return;
    case Node::Kind::Instruction:
        writer.writeProcessingInstruction(node.name, node.text);
        return;
    case Node::Kind::Element:
        break;
    }
    if (node.children.empty())
        writer.writeEmptyElement(node.name);
    else
        writer.writeStartElement(node.name);
    // With namespace processing off, xmlns declarations were read as plain attributes, so they go
    // back out under their qualified names unchanged.
    for (const QXmlStreamAttribute& attribute : node.attributes)
        writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    for (const auto& child : node.children)
        Write(writer, *child);
    if (!node.children.empty())
        writer.writeEndElement();
}

// Auto-formatting stays off, because added indentation would become visible text in the document.
QByteArray Serialize(const Node& root)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(false);
    writer.writeStartDocument(QStringLiteral("1.0"));
    for (const auto& child : root.children)
        Write(writer, *child);
    writer.writeEndDocument();
    return out;
}

bool IsParagraph(const Node& node)
{
    return node.kind == Node::Kind::Element
           && (node.name == QLatin1String("text:p") || node.name == QLatin1String("text:h"));
}

// Elements a tag is read through: runs of formatting and links.
bool IsRun(const Node& node)
{
    return node.name == QLatin1String("text:span") || node.name == QLatin1String("text:a")
           || node.name == QLatin1String("text:meta");
}

// Marks that take no place in the text: bookmarks, page breaks, tracked changes.
bool IsMark(const Node& node)
{
    return node.name.startsWith(QLatin1String("text:bookmark")) || node.name == QLatin1String("text:soft-page-break")
           || node.name.startsWith(QLatin1String("text:change")) || node.name == QLatin1String("office:annotation-end");
}

// The text nodes of a paragraph in order, with where each starts in the paragraph's text.
// Anything else (a space or tab element, a field, a note, a frame) stands for a character no
// tag runs across; paragraphs nested in it are paragraphs of their own.
struct Run {
    Node* node;
    qsizetype start;
};

// Appends each text node with its start offset and descends into formatting runs. Comments,
// instructions and marks add nothing. Any other element adds one NUL character, so a tag cannot be
// matched across it. Its text, including nested paragraphs, is left for the visit to those
// paragraphs. Example: "#Зак" in one span and "азчик#" in the next give runs at 0 and 4, and the
// text "#Заказчик#".
void CollectRuns(Node& node, QList<Run>& runs, QString& text)
{
    for (const auto& child : node.children) {
        if (child->kind == Node::Kind::Text) {
            runs << Run{child.get(), text.size()};
            text += child->text;
        } else if (child->kind != Node::Kind::Element || IsMark(*child)) {
            continue;
        } else if (IsRun(*child)) {
            CollectRuns(*child, runs, text);
        } else {
            text += QChar(0);
        }
    }
}

// The text of a node and everything in it.
void AllText(const Node& node, QString& text)
{
    if (node.kind == Node::Kind::Text)
        text += node.text;
    for (const auto& child : node.children)
        AllText(*child, text);
}

// Pre-order: an element is handed to f before its children, so an outer row or paragraph is always
// seen before anything inside it. Non-element nodes end the descent.
template <typename F>
void ForEachElement(Node& node, const F& f)
{
    if (node.kind != Node::Kind::Element)
        return;
    f(node);
    for (const auto& child : node.children)
        ForEachElement(*child, f);
}

struct Match {
    qsizetype from;
    qsizetype to;  // past the closing "#"
    QString value;
};

using Lookup = std::function<const QString*(QStringView name)>;

// After a match the search resumes past the closing "#", so matches never overlap and come out in
// increasing order, which FillParagraph depends on when it walks them backwards. A name the lookup
// does not know leaves its text as written.
QList<Match> FindTags(const QString& text, const Lookup& lookup)
{
    QList<Match> matches;
    qsizetype at = text.indexOf(u'#');
    while (at >= 0) {
        const qsizetype close = text.indexOf(u'#', at + 1);
        if (close < 0)
            break;
        if (const QString* value = lookup(QStringView(text).mid(at + 1, close - at - 1))) {
            matches << Match{at, close + 1, *value};
            at = text.indexOf(u'#', close + 1);
        } else {
            // "# … #Заказчик#": the second "#" may open the tag.
            at = close;
        }
    }
    return matches;
}

// Puts `text` into a text node as Writer would keep it: line breaks, tabs and runs of spaces
// as the elements that stand for them, so that none is lost or collapsed.
void SetText(Node* node, QString text)
{
    // A carriage return, alone or before a line feed, ends a line as a line feed does.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    static const QString special = QStringLiteral("\n\t");
    // A single space needs nothing, so text without doubled spaces, line feeds or tabs is stored
    // as it is.
    const bool plain = !text.contains(QStringLiteral("  ")) && !text.contains(u'\n') && !text.contains(u'\t');
    if (plain) {
        node->text = text;
        return;
    }
    Node* parent = node->parent;
    qsizetype at = node->IndexInParent() + 1;
    QString pending;
    node->text.clear();
    Node* last = node;
    // The first flush appends to the original node, which was just cleared. Once an element has
    // been inserted, each later piece of text becomes a new text node after it.
    const auto flush = [&] {
        if (last->kind == Node::Kind::Text) {
            last->text += pending;
        } else if (!pending.isEmpty()) {
            last = parent->Insert(at++, TextNode(pending));
        }
        pending.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' && i + 1 < text.size() && text[i + 1] == u' ') {
            pending += c;
            qsizetype spaces = 0;
            while (i + 1 < text.size() && text[i + 1] == u' ') {
                ++spaces;
                ++i;
            }
            flush();
            auto s = ElementNode(QStringLiteral("text:s"));
            if (spaces > 1)
                s->attributes.append(QStringLiteral("text:c"), QString::number(spaces));
            last = parent->Insert(at++, std::move(s));
        } else if (special.contains(c)) {
            flush();
            last = parent->Insert(at++, ElementNode(c == u'\n' ? QStringLiteral("text:line-break")
                                                                : QStringLiteral("text:tab")));
        } else {
            pending += c;
        }
    }
    flush();
}

// The first run is the last one starting at or before the opening "#", and the last run is the
// last one starting before the end of the tag. The runs in between are emptied but stay in the
// tree. The value takes the formatting of the run where the tag begins. Example: runs "Дата: #Да"
// (start 0) and "та#." (start 9) give a match from 6 to 12. The head becomes "Дата: " plus the
// value, and the last run keeps ".".
void FillParagraph(Node& paragraph, const Lookup& lookup)
{
    QList<Run> runs;
    QString text;
    CollectRuns(paragraph, runs, text);
    // The cheap check comes before FindTags: a paragraph with no "#" at all cannot hold a tag.
    if (!text.contains(u'#'))
        return;
    const QList<Match> matches = FindTags(text, lookup);
    // From the last: what a replacement does to its runs leaves the earlier offsets as they were.
    for (qsizetype m = matches.size() - 1; m >= 0; --m) {
        const Match& match = matches[m];
        qsizetype first = 0;
        while (first + 1 < runs.size() && runs[first + 1].start <= match.from)
            ++first;
        qsizetype last = first;
        while (last + 1 < runs.size() && runs[last + 1].start < match.to)
            ++last;
        Node* head = runs[first].node;
        const QString before = head->text.left(match.from - runs[first].start);
        const QString after = runs[last].node->text.mid(match.to - runs[last].start);
        for (qsizetype r = first + 1; r <= last; ++r)
            runs[r].node->text.clear();
        if (first == last) {
            SetText(head, before + match.value + after);
        } else {
            runs[last].node->text = after;
            SetText(head, before + match.value);
        }
    }
}

// Covers every paragraph and heading anywhere in the part, those in styles.xml's page headers and
// footers included. Insertions made while filling one paragraph land inside it before its children
// are walked.
void FillFields(Node& root, const Lookup& lookup)
{
    ForEachElement(root, [&](Node& element) {
        if (IsParagraph(element))
            FillParagraph(element, lookup);
    });
}

// Checks the literal "#tag#" in all the text beneath the node, so a tag split across runs still
// marks its row.
bool HoldsAnyTag(const Node& node, const QStringList& tags)
{
    QString text;
    AllText(node, text);
    for (const QString& tag : tags)
        if (text.contains(u'#' + tag + u'#'))
            return true;
    return false;
}

// The part of the document repeated for each item: the table row holding a row tag, else the
// list item or paragraph holding one.
QList<Node*> RepeatedParts(Node& root, const QStringList& rowTags)
{
    QList<Node*> parts;
    const auto within = [&parts](const Node* node) {
        for (const Node* p = node; p; p = p->parent)
            if (parts.contains(p))
                return true;
        return false;
    };
    ForEachElement(root, [&](Node& element) {
        if (element.name == QLatin1String("table:table-row") && !within(&element) && HoldsAnyTag(element, rowTags))
            parts << &element;
    });
    ForEachElement(root, [&](Node& element) {
        if (!IsParagraph(element) || within(&element) || !HoldsAnyTag(element, rowTags))
            return;
        Node* part = &element;
        for (Node* p = element.parent; p; p = p->parent)
            if (p->name == QLatin1String("text:list-item")) {
                part = p;
                break;
            }
        if (!parts.contains(part))
            parts << part;
    });
    return parts;
}

// Each clone is inserted at the original's index, which pushes the original one place to the right
// per row. Once every row is done, the original sits at `at` and is erased, so with no rows the
// part simply disappears. Example: a part at index 3 with two rows gives copies at 3 and 4, and
// the original is erased from 5.
void RepeatRows(Node& root, const TemplateData& data)
{
    if (data.rowTags.isEmpty())
        return;
    QHash<QString, qsizetype> column;
    for (qsizetype i = 0; i < data.rowTags.size(); ++i)
        column.insert(data.rowTags[i], i);
    for (Node* part : RepeatedParts(root, data.rowTags)) {
        Node* parent = part->parent;
        qsizetype at = part->IndexInParent();
        for (const QStringList& row : data.rows) {
            // A row shorter than rowTags leaves its missing tags as written. The pointer refers
            // into data.rows, which outlives the filling.
            const Lookup lookup = [&](QStringView name) -> const QString* {
                const auto found = column.constFind(name.toString());
                return found != column.constEnd() && *found < row.size() ? &row[*found] : nullptr;
            };
            Node* copy = parent->Insert(at++, part->Clone());
            // One row stands for one row, whatever the template said.
            copy->attributes.removeIf(
                [](const QXmlStreamAttribute& a) { return a.qualifiedName() == QLatin1String("table:number-rows-repeated"); });
            FillFields(*copy, lookup);
        }
        parent->children.erase(parent->children.begin() + at);
    }
}

// Because fields are filled first, the copies of a repeated part already carry the field values,
// and only row tags are left for the per-row lookup.
std::unique_ptr<Node> Filled(const QByteArray& xml, const TemplateData& data)
{
    std::unique_ptr<Node> root = Parse(xml);
    // The fields first, the repeated row's included, so that a value is never searched for
    // tags again.
    FillFields(*root, [&data](QStringView name) -> const QString* {
        const auto field = data.fields.constFind(name.toString());
        return field != data.fields.constEnd() ? &*field : nullptr;
    });
    RepeatRows(*root, data);
    return root;
}

QString Unreadable(const QString& path, const QString& why)
{
    const QFileInfo file(path);
    return QStringLiteral("Шаблон «%1» в папке «%2» не читается как документ OpenDocument (.odt): %3")
        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), why);
}

// Gives libzip's last error recorded on this archive.
QString ZipMessage(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

// The whole template is copied, so every other entry of the package stays byte for byte, and only
// content.xml and, when present, styles.xml are replaced.
void FillPackage(const QString& templatePath, const TemplateData& data, const QString& targetPath)
{
    // QFile::copy fails when the target already exists, so any earlier file is removed first.
    QFile::remove(targetPath);
    if (!QFile::copy(templatePath, targetPath))
        throw rtl::Exception(QStringLiteral("Не удалось создать файл %1").arg(QDir::toNativeSeparators(targetPath)));
    // The copy takes on the template's permissions, which may forbid writing; libzip has to
    // rewrite the file in place.
    QFile::setPermissions(targetPath, QFile::ReadOwner | QFile::WriteOwner);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(targetPath).constData(), 0, &error);
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        const QString message = QString::fromLocal8Bit(zip_error_strerror(&why));
        zip_error_fini(&why);
        QFile::remove(targetPath);
        throw rtl::Exception(Unreadable(templatePath, message));
    }
    // The buffers are read when the archive is written.
    std::vector<QByteArray> parts;
    parts.reserve(2);
    try {
        // content.xml is required; a package without styles.xml is filled without one.
        for (const char* name : {"content.xml", "styles.xml"}) {
            const zip_int64_t index = zip_name_locate(archive, name, 0);
            if (index < 0) {
                if (QByteArray(name) == "styles.xml")
                    continue;
                throw rtl::Exception(Unreadable(templatePath, QStringLiteral("в нём нет content.xml")));
            }
            zip_stat_t stat;
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(index), 0);
            if (!file || zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
                throw rtl::Exception(Unreadable(templatePath, ZipMessage(archive)));
            // The buffer is sized from the uncompressed size taken from zip_stat_index, and a
            // short read counts as an unreadable template.
            QByteArray xml(qsizetype(stat.size), Qt::Uninitialized);
            const zip_int64_t read = zip_fread(file, xml.data(), stat.size);
            zip_fclose(file);
            if (read != zip_int64_t(stat.size))
                throw rtl::Exception(Unreadable(templatePath, ZipMessage(archive)));
            try {
                parts.push_back(Serialize(*Filled(xml, data)));
            } catch (const rtl::Exception& e) {
                throw rtl::Exception(Unreadable(templatePath, QStringLiteral("%1, %2").arg(QLatin1String(name), e.Message())));
            }
            zip_source_t* source = zip_source_buffer(archive, parts.back().constData(), zip_uint64_t(parts.back().size()), 0);
            // If replacing fails, the source still belongs to this function and has to be freed
            // here.
            if (!source || zip_file_replace(archive, zip_uint64_t(index), source, ZIP_FL_ENC_UTF_8) != 0) {
                if (source)
                    zip_source_free(source);
                throw rtl::Exception(ZipMessage(archive));
            }
        }
    } catch (...) {
        zip_discard(archive);
        QFile::remove(targetPath);
        throw;
    }
    // zip_close writes the replaced parts. If it fails, the archive stays open, so the message is
    // taken first and the archive is then discarded.
    if (zip_close(archive) != 0) {
        const QString message = ZipMessage(archive);
        zip_discard(archive);
        QFile::remove(targetPath);
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(targetPath), message));
    }
}

}  // namespace

QByteArray FillXml(const QByteArray& xml, const TemplateData& data)
{
    return Serialize(*Filled(xml, data));
}

// Checks for the zip local file header signature. A file that cannot be opened or is shorter than
// four bytes counts as not packaged, and FillTemplate's own open then reports it.
bool IsPackaged(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("PK\x03\x04");
}

// The flat route reads the whole file, fills it in memory and writes the result only once filling
// has succeeded. A write is checked for its full size and a successful flush.
void FillTemplate(const QString& templatePath, const TemplateData& data, const QString& targetPath)
{
    const QFileInfo info(templatePath);
    if (!info.isFile())
        throw rtl::Exception(QStringLiteral("Не найден шаблон «%1» в папке «%2»")
                                 .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
    if (IsPackaged(templatePath)) {
        FillPackage(templatePath, data, targetPath);
        return;
    }
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly))
        throw rtl::Exception(Unreadable(templatePath, in.errorString()));
    QByteArray filled;
    try {
        filled = FillXml(in.readAll(), data);
    } catch (const rtl::Exception& e) {
        throw rtl::Exception(Unreadable(templatePath, e.Message()));
    }
    QFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(filled) != filled.size() || !out.flush())
        throw rtl::Exception(QStringLiteral("Не удалось записать файл %1: %2")
                                 .arg(QDir::toNativeSeparators(targetPath), out.errorString()));
}

}  // namespace paperwork
