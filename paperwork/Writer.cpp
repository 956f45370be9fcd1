#include "Writer.h"

#include "automation/OleAuto.h"
#include "rtl/Exception.h"
#include "ui/Waiting.h"

#include <QScopeGuard>
#include <memory>

namespace paperwork {

namespace {

// How long the program waits for one step of the word processor before it gives up: longer
// than the office gets to start, whose own message then comes first.
constexpr int kOfficeLimitMs = 180000;

// Word's values of Close's SaveChanges and of ExportAsFixedFormat's ExportFormat.
constexpr qint32 wdDoNotSaveChanges = 0;
constexpr qint32 wdExportFormatPDF = 17;

}  // namespace

automation::Variant StartWriter()
{
    auto made = std::make_shared<automation::Variant>();
    WaitForOffice(QStringLiteral("LibreOffice запускается"),
                  [made] { *made = automation::CreateOleObject(QStringLiteral("word.application")); });
    return *made;
}

void OpenDocument(const automation::Variant& word, QString path)
{
    using namespace automation;
    Call(Get(word, QStringLiteral("documents")), QStringLiteral("open"),
         {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
}

void ReplaceText(const automation::Variant& word, const QString& text, const QString& replacement)
{
    using namespace automation;
    // Every setting goes to a freshly fetched find object, as the word processor expects of a
    // selection that may have moved.
    const auto find = [&word] { return Get(Get(word, QStringLiteral("Selection")), QStringLiteral("Find")); };
    Put(find(), QStringLiteral("Format"), false);
    Put(find(), QStringLiteral("Text"), text);
    Put(Get(find(), QStringLiteral("Replacement")), QStringLiteral("Text"), replacement);
    Put(find(), QStringLiteral("Forward"), true);
    Put(find(), QStringLiteral("MatchWholeWord"), false);
    Put(find(), QStringLiteral("MatchSoundsLike"), false);
    Call(find(), QStringLiteral("Execute"), {}, {{QStringLiteral("replace"), qint32(2)}});
}

void ExportPdf(const automation::Variant& word, const QString& pdfPath)
{
    using namespace automation;
    Call(Get(word, QStringLiteral("ActiveDocument")), QStringLiteral("ExportAsFixedFormat"),
         {pdfPath, wdExportFormatPDF});
}

void CloseDocument(const automation::Variant& word)
{
    using namespace automation;
    Call(Get(word, QStringLiteral("ActiveDocument")), QStringLiteral("Close"), {wdDoNotSaveChanges});
}

void ShowWriter(const automation::Variant& word, const automation::Variant& firstVisible)
{
    using namespace automation;
    Put(word, QStringLiteral("visible"), firstVisible);
    Put(word, QStringLiteral("visible"), true);
    // A word processor that cannot show itself is told to quit rather than left hidden, and
    // the user learns why nothing appeared.
    if (Get(word, QStringLiteral("visible")) == Variant(false)) {
        Call(Get(word, QStringLiteral("Application")), QStringLiteral("Quit"),
             {Omitted(), Omitted(), Omitted()});
        throw rtl::Exception(QStringLiteral(
            "Текстовый процессор не может показать документ на экране: нет графического сеанса или "
            "установлен LibreOffice Writer без окон (libreoffice-writer-nogui). Установите обычный: "
            "apt install libreoffice-writer"));
    }
}

void WaitForOffice(const QString& what, std::function<void()> steps, std::function<void()> abandoned)
{
    ui::WaitRequest request;
    request.what = what;
    request.limitMs = kOfficeLimitMs;
    request.limitMessage = QStringLiteral("LibreOffice не ответил за %1 с. Ничего не записано; закройте в LibreOffice "
                                          "открытые окна или завершите его и попробуйте снова")
                               .arg(kOfficeLimitMs / 1000);
    // The worker uses automation as this thread does.
    const bool initialized = automation::CoInitialized();
    ui::WaitFor(
        request,
        [steps = std::move(steps), initialized] {
            if (initialized)
                automation::CoInitialize();
            const auto end = qScopeGuard([initialized] {
                if (initialized)
                    automation::CoUninitialize();
            });
            steps();
        },
        std::move(abandoned));
}

}  // namespace paperwork
