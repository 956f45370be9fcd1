/*
 * Writes an OpenDocument spreadsheet as a ZIP archive built while it is written. The constructor
 * writes an uncompressed mimetype entry and a compressed manifest, then leaves content.xml open as
 * the last entry. AddRow appends each row's XML to a buffer, which is deflated into that entry
 * whenever it reaches 256 KiB, so memory does not grow with the row count. Zip writes every local
 * header with a zero checksum and zero sizes, then seeks back to fill them in when the entry ends.
 * Finish closes the XML and writes the central directory; a file left without Finish has no
 * directory.
 */
#include "OdsWriter.h"

#include "rtl/Exception.h"

#include <QDateTime>
#include <QIODevice>
#include <QtEndian>
#include <zlib.h>

namespace journal {

namespace {

// What the ZIP format without its 64-bit extension can count.
constexpr quint64 kZipLimit = 0xFFFFFFFFu;

// ZIP fields are little-endian whatever the host's byte order, so each value is converted before
// its bytes are appended.
void Put16(QByteArray& to, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    to.append(reinterpret_cast<const char*>(&le), 2);
}

void Put32(QByteArray& to, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    to.append(reinterpret_cast<const char*>(&le), 4);
}

// Escapes the quote as well as &, < and >, so the result is usable both as element text and inside
// a double-quoted attribute such as the sheet name. Tabs and line breaks are also below 0x20 and
// become U+FFFD here; Paragraphs handles them before this is called.
QByteArray Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default:
            // XML cannot carry the other control characters: they show as a replacement mark.
            out += c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF ? QChar(0xFFFD) : c;
        }
    }
    return out.toUtf8();
}

// A text as paragraphs of a cell: one per line, every space and tab kept (a spreadsheet
// would otherwise fold a run of spaces into one and drop those at a line's start).
QByteArray Paragraphs(const QString& text)
{
    QByteArray xml;
    // CRLF is replaced first so that it makes one break, not two; a lone CR also breaks a line. An
    // empty text still yields one empty paragraph.
    const QStringList lines =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n').split(u'\n');
    for (const QString& line : lines) {
        xml += "<text:p>";
        for (qsizetype i = 0; i < line.size();) {
            if (line[i] == u'\t') {
                xml += "<text:tab/>";
                ++i;
            } else if (line[i] == u' ') {
                qsizetype run = 0;
                while (i + run < line.size() && line[i + run] == u' ')
                    ++run;
                // A single space between words is kept as it is; any other run is counted.
                if (run == 1 && i > 0 && i + 1 < line.size())
                    xml += ' ';
                else
                    xml += "<text:s text:c=\"" + QByteArray::number(run) + "\"/>";
                i += run;
            } else {
                qsizetype end = i;
                while (end < line.size() && line[end] != u' ' && line[end] != u'\t')
                    ++end;
                xml += Escaped(line.mid(i, end - i));
                i = end;
            }
        }
        xml += "</text:p>";
    }
    return xml;
}

// A date format as Qt writes it ("dd.MM.yyyy", "d MMM yyyy") as an OpenDocument date style,
// so that a spreadsheet shows its dates as the windows do.
QByteArray DateStyle(const QString& format)
{
    // The style is named N1, the name the "date" cell style in kStyles refers to.
    QByteArray style = R"(<number:date-style style:name="N1">)";
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty())
            style += "<number:text>" + Escaped(literal) + "</number:text>";
        literal.clear();
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        // run counts repeats of the same letter, so "yyyy" is read as one field of length 4.
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        const QByteArray size = run >= 2 ? "long" : "short";
        // "d" and "dd" are the day of the month, short or long; three or more d's are the weekday,
        // as in Qt's formats.
        if (c == u'd' && run <= 2) {
            flush();
            style += R"(<number:day number:style=")" + size + R"("/>)";
        } else if (c == u'd') {
            flush();
            style += R"(<number:day-of-week number:style=")" + QByteArray(run >= 4 ? "long" : "short") + R"("/>)";
        } else if (c == u'M') {
            flush();
            // "MM" and "MMMM" are long and "M" and "MMM" short; three or more M's give the month's
            // name, so "d MMM yyyy" gives a short day, the text " ", an abbreviated month name,
            // the text " " and a four-digit year.
            style += R"(<number:month number:style=")" + QByteArray(run == 2 || run >= 4 ? "long" : "short") + '"'
                     + (run >= 3 ? R"( number:textual="true")" : "") + "/>";
        } else if (c == u'y') {
            flush();
            style += R"(<number:year number:style=")" + QByteArray(run >= 4 ? "long" : "short") + R"("/>)";
        } else if (c == u'\'') {
            const qsizetype end = format.indexOf(u'\'', i + 1);
            literal += format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            run = (end < 0 ? format.size() : end + 1) - i;
        } else {
            // Any other character, such as the dots in "dd.MM.yyyy", collects into the text
            // written before the next field.
            literal += format.mid(i, run);
        }
        i += run;
    }
    flush();
    return style + "</number:date-style>";
}

// The head of content.xml, left open at the automatic styles so that the date style can be
// inserted before kStyles closes them.
const char* const kContentStart =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" )"
    R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2">)"
    R"(<office:automatic-styles>)";

const char* const kStyles =
    R"(<style:style style:name="date" style:family="table-cell" style:data-style-name="N1"/>)"
    R"(<style:style style:name="heading" style:family="table-cell"><style:text-properties fo:font-weight="bold"/>)"
    R"(</style:style></office:automatic-styles><office:body><office:spreadsheet>)";

const char* const kManifest =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">)"
    R"(<manifest:file-entry manifest:full-path="/" manifest:version="1.2" )"
    R"(manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>)"
    R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>)"
    R"(</manifest:manifest>)";

}  // namespace

// A ZIP archive written entry by entry; an entry's sizes and checksum are written into its
// header once it ends, so the device must be seekable.
class OdsWriter::Zip {
public:
    // MS-DOS time has two-second resolution in 16 bits, for example 14:05:37 gives
    // (14<<11)|(5<<5)|18. Years are counted from 1980, and earlier years are clamped to 1980.
    // Every entry gets this same stamp.
    explicit Zip(QIODevice& out) : out_(out)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate d = now.date();
        const QTime t = now.time();
        dosDate_ = quint16(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
        dosTime_ = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    }
    // Frees a deflate stream left open when an exception stopped an entry between Begin and End.
    ~Zip()
    {
        if (deflating_)
            deflateEnd(&stream_);
    }

    void Begin(const QByteArray& name, bool compress)
    {
        // The offset of the header is taken before it is written; End uses it to patch the sizes,
        // and the central directory uses it to locate the entry.
        entries_.append({name, compress, Position(), 0, 0, 0});
        QByteArray header;
        Put32(header, 0x04034b50);
        Put16(header, 20);
        Put16(header, 0);
        Put16(header, compress ? 8 : 0);
        Put16(header, dosTime_);
        Put16(header, dosDate_);
        Put32(header, 0);  // checksum and sizes, written when the entry ends
        Put32(header, 0);
        Put32(header, 0);
        Put16(header, quint16(name.size()));
        Put16(header, 0);
        header += name;
        Write(header);
        crc_ = crc32(0, nullptr, 0);
        if (compress) {
            stream_ = {};
            // Negative window bits make raw deflate data without the zlib header and trailer,
            // which is what ZIP method 8 expects.
            if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw rtl::Exception(QStringLiteral("Не удалось начать сжатие таблицы"));
            deflating_ = true;
        }
    }

    void Add(const QByteArray& data)
    {
        Entry& e = entries_.last();
        // The checksum and size cover the uncompressed bytes; for a stored entry the compressed
        // size grows by the same amount.
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
        e.size += quint64(data.size());
        if (!e.compress) {
            Write(data);
            e.compressed += quint64(data.size());
            return;
        }
        Deflate(data, Z_NO_FLUSH);
    }

    void End()
    {
        Entry& e = entries_.last();
        if (e.compress) {
            Deflate({}, Z_FINISH);
            deflateEnd(&stream_);
            deflating_ = false;
        }
        e.crc = crc_;
        // The 32-bit fields would silently truncate larger values, so the limit is checked before
        // any of them is written; the position matters because later header offsets must also fit.
        if (e.size > kZipLimit || e.compressed > kZipLimit || Position() > kZipLimit)
            throw rtl::Exception(QStringLiteral("Таблица слишком велика для файла .ods: сохраните её в формате CSV"));
        QByteArray sizes;
        Put32(sizes, e.crc);
        Put32(sizes, quint32(e.compressed));
        Put32(sizes, quint32(e.size));
        const qint64 end = Position();
        // Offset 14 in a local header is the checksum field, after the signature and five 16-bit
        // fields, and the two sizes follow it. The device is then sought back to its end so the
        // next entry appends.
        if (!out_.seek(qint64(e.offset) + 14))
            Fail();
        Write(sizes);
        if (!out_.seek(end))
            Fail();
    }

    void Finish()
    {
        const quint64 start = Position();
        QByteArray directory;
        // Each directory record repeats its local header's method, stamp, checksum and sizes, and
        // adds the header's offset.
        for (const Entry& e : std::as_const(entries_)) {
            Put32(directory, 0x02014b50);
            Put16(directory, 20);
            Put16(directory, 20);
            Put16(directory, 0);
            Put16(directory, e.compress ? 8 : 0);
            Put16(directory, dosTime_);
            Put16(directory, dosDate_);
            Put32(directory, e.crc);
            Put32(directory, quint32(e.compressed));
            Put32(directory, quint32(e.size));
            Put16(directory, quint16(e.name.size()));
            Put16(directory, 0);  // extra field, comment, disk, attributes
            Put16(directory, 0);
            Put16(directory, 0);
            Put16(directory, 0);
            Put32(directory, 0);
            Put32(directory, quint32(e.offset));
            directory += e.name;
        }
        QByteArray end;
        Put32(end, 0x06054b50);
        Put16(end, 0);
        Put16(end, 0);
        // The entry count is written twice, once for this disk and once in total, since the
        // archive is a single disk.
        Put16(end, quint16(entries_.size()));
        Put16(end, quint16(entries_.size()));
        Put32(end, quint32(directory.size()));
        Put32(end, quint32(start));
        Put16(end, 0);
        Write(directory + end);
    }

private:
    struct Entry {
        QByteArray name;
        bool compress;
        quint64 offset;
        quint64 size;
        quint64 compressed;
        quint32 crc;
    };

    quint64 Position() const { return quint64(out_.pos()); }

    void Write(const QByteArray& data)
    {
        if (out_.write(data) != data.size())
            Fail();
    }

    [[noreturn]] void Fail() const
    {
        throw rtl::Exception(QStringLiteral("Не удалось записать таблицу: %1").arg(out_.errorString()));
    }

    void Deflate(const QByteArray& data, int flush)
    {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream_.avail_in = uInt(data.size());
        char chunk[65536];
        // The loop repeats while deflate fills the whole chunk, since it may still hold output; a
        // call that leaves room has emptied both the input and the pending output.
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(chunk);
            stream_.avail_out = sizeof chunk;
            deflate(&stream_, flush);
            const qsizetype made = qsizetype(sizeof chunk - stream_.avail_out);
            // fromRawData does not copy, so the chunk is written out before the next pass
            // overwrites it.
            Write(QByteArray::fromRawData(chunk, made));
            entries_.last().compressed += quint64(made);
        } while (stream_.avail_out == 0);
    }

    QIODevice& out_;
    QList<Entry> entries_;
    z_stream stream_ = {};
    bool deflating_ = false;
    quint32 crc_ = 0;
    quint16 dosDate_ = 0;
    quint16 dosTime_ = 0;
};

OdsWriter::OdsWriter(QIODevice& out, const QString& sheetName, const QString& dateFormat)
    : zip_(std::make_unique<Zip>(out))
{
    // The type first and uncompressed, where programs look for it.
    zip_->Begin("mimetype", false);
    zip_->Add("application/vnd.oasis.opendocument.spreadsheet");
    zip_->End();
    zip_->Begin("META-INF/manifest.xml", true);
    zip_->Add(kManifest);
    zip_->End();
    zip_->Begin("content.xml", true);
    // The date style sits inside automatic-styles, ahead of the cell styles that kStyles adds
    // before it opens the body.
    buffer_ = kContentStart + DateStyle(dateFormat) + kStyles;
    buffer_ += "<table:table table:name=\"" + Escaped(sheetName) + "\">";
}

OdsWriter::~OdsWriter() = default;

void OdsWriter::AddRow(const QList<Cell>& cells, bool heading)
{
    buffer_ += "<table:table-row>";
    for (const Cell& cell : cells) {
        // A date cell carries the ISO value so the spreadsheet can sort and format it, and the
        // given text is its displayed content. The heading style applies only to text cells.
        if (cell.date.isValid()) {
            buffer_ += "<table:table-cell table:style-name=\"date\" office:value-type=\"date\" office:date-value=\""
                       + cell.date.toString(Qt::ISODate).toLatin1() + "\">" + Paragraphs(cell.text)
                       + "</table:table-cell>";
        } else if (cell.text.isEmpty()) {
            buffer_ += "<table:table-cell/>";
        } else {
            buffer_ += QByteArray("<table:table-cell") + (heading ? " table:style-name=\"heading\"" : "")
                       + " office:value-type=\"string\">" + Paragraphs(cell.text) + "</table:table-cell>";
        }
    }
    buffer_ += "</table:table-row>";
    Flush(false);
}

void OdsWriter::Finish()
{
    // Closes the elements kContentStart, kStyles and the constructor opened. The final flush is
    // forced so that End can finish the deflate stream and patch content.xml's sizes before the
    // directory is written.
    buffer_ += "</table:table></office:spreadsheet></office:body></office:document-content>";
    Flush(true);
    zip_->End();
    zip_->Finish();
}

void OdsWriter::Flush(bool always)
{
    // Below 256 KiB the XML keeps accumulating, so deflate is called with larger blocks rather
    // than once for every row.
    if (!always && buffer_.size() < 256 * 1024)
        return;
    zip_->Add(buffer_);
    buffer_.clear();
}

}  // namespace journal
