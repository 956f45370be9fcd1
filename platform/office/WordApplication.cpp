#include "Office.h"
#include "OfficeConnection.h"
#include "ServerModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextViewCursor.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>

using namespace automation;
using namespace css;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace office {

namespace {

// Word's values for Execute's Replace and Quit's SaveChanges.
constexpr int wdReplaceNone = 0;
constexpr int wdReplaceOne = 1;
constexpr int wdReplaceAll = 2;
constexpr int wdSaveChanges = -1;
// Word's value of ExportAsFixedFormat's ExportFormat for PDF.
constexpr int wdExportFormatPDF = 17;

// Replaces the contents of `target` with those of `source`, keeping `target` itself (the
// archive reserves its name before the export).
void CopyFileContents(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw DispatchError(QStringLiteral("LibreOffice не создал файл %1").arg(QDir::toNativeSeparators(target)));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(in.readAll()) != in.size() || !out.flush())
        throw DispatchError(QStringLiteral("Не удалось записать файл %1: %2")
                                .arg(QDir::toNativeSeparators(target), out.errorString()));
}

// Carriage returns, their pairs with line feeds, vertical tabs and form feeds all end a line
// in a value, as a line feed does: no raw control character reaches the document.
QString WithLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar c : {QChar(u'\r'), QChar(u'\v'), QChar(u'\f')})
        text.replace(c, QChar(u'\n'));
    return text;
}

// Runs a member, turning the office's exceptions into the automation error the caller reads.
template <typename F>
auto Guarded(F f)
{
    return [f](auto&&... args) -> Variant {
        try {
            return f(std::forward<decltype(args)>(args)...);
        } catch (const lang::DisposedException&) {
            throw DispatchError(QStringLiteral("Документ или LibreOffice уже закрыты"));
        } catch (const uno::Exception& e) {
            throw DispatchError(UnoMessage(e.Message));
        } catch (const OfficeError& e) {
            throw DispatchError(e.Message());
        }
    };
}

// Search settings live in the application, as a word processor keeps them: every fetch of
// Selection.Find sees what the previous one was given.
struct FindSettings {
    QString text;
    QString replacement;
    bool format = false;
    bool forward = true;
    bool matchCase = false;
    bool matchWholeWord = false;
    bool matchWildcards = false;
    bool matchSoundsLike = false;
    bool matchAllWordForms = false;
};

// A document this application opened, with the references every report call needs, fetched
// once: each of them would otherwise be a round trip to the office per call.
struct OpenedDocument {
    // The file the document was made from; the document itself is new and untitled.
    QString source;
    Reference<lang::XComponent> component;
    Reference<frame::XFrame> frame;
    Reference<awt::XWindow2> window;
    Reference<util::XReplaceable> replaceable;
    Reference<util::XReplaceDescriptor> descriptor;
    Reference<beans::XPropertySet> descriptorProperties;
    // The search options last given to the descriptor.
    bool matchCase = false;
    bool matchWholeWord = false;
    bool backwards = false;

    OpenedDocument(const QString& sourcePath, const Reference<lang::XComponent>& doc)
        : source(sourcePath), component(doc)
    {
        frame = Reference<frame::XModel>(doc, UNO_QUERY_THROW)->getCurrentController()->getFrame();
        window.set(frame->getContainerWindow(), UNO_QUERY_THROW);
        replaceable.set(doc, UNO_QUERY_THROW);
        descriptor = replaceable->createReplaceDescriptor();
        descriptorProperties.set(descriptor, UNO_QUERY_THROW);
        // Literal text: no regular expressions, so "$1", "&" and "\n" in a value stay as written.
        descriptorProperties->setPropertyValue("SearchRegularExpression", uno::Any(false));
        descriptorProperties->setPropertyValue("SearchSimilarity", uno::Any(false));
        descriptorProperties->setPropertyValue("SearchCaseSensitive", uno::Any(matchCase));
        descriptorProperties->setPropertyValue("SearchWords", uno::Any(matchWholeWord));
        descriptorProperties->setPropertyValue("SearchBackwards", uno::Any(backwards));
    }

    void SetOptions(bool newMatchCase, bool newMatchWholeWord, bool newBackwards)
    {
        if (newMatchCase != matchCase)
            descriptorProperties->setPropertyValue("SearchCaseSensitive", uno::Any(matchCase = newMatchCase));
        if (newMatchWholeWord != matchWholeWord)
            descriptorProperties->setPropertyValue("SearchWords", uno::Any(matchWholeWord = newMatchWholeWord));
        if (newBackwards != backwards)
            descriptorProperties->setPropertyValue("SearchBackwards", uno::Any(backwards = newBackwards));
    }

    void Show(bool visible) const
    {
        window->setVisible(visible);
        if (visible) {
            Reference<awt::XTopWindow> top(window, UNO_QUERY);
            if (top.is())
                top->toFront();
        }
    }
};

class Application;

class Replacement : public DispatchObject {
public:
    explicit Replacement(std::shared_ptr<Application> app);

private:
    std::shared_ptr<Application> app_;
};

class Find : public DispatchObject {
public:
    explicit Find(std::shared_ptr<Application> app);

private:
    Variant Execute(const Arguments& args);
    std::shared_ptr<Application> app_;
};

class Selection : public DispatchObject {
public:
    explicit Selection(std::shared_ptr<Application> app)
    {
        AddProperty(QStringLiteral("Find"), [app] { return Variant(DispatchPtr(std::make_shared<Find>(app))); });
    }
};

class Documents : public DispatchObject {
public:
    explicit Documents(std::shared_ptr<Application> app);
};

// The document opened last, as Word's ActiveDocument: it can be exported as PDF and closed.
class Document : public DispatchObject {
public:
    explicit Document(std::shared_ptr<Application> app);
};

class Application : public DispatchObject, public std::enable_shared_from_this<Application> {
public:
    FindSettings find;

    Application()
    {
        AddProperty(QStringLiteral("Documents"), [this] {
            return Variant(DispatchPtr(std::make_shared<Documents>(shared_from_this())));
        });
        AddProperty(QStringLiteral("Selection"), [this] {
            return Variant(DispatchPtr(std::make_shared<Selection>(shared_from_this())));
        });
        AddProperty(QStringLiteral("Visible"), Guarded([this] { return Variant(Visible()); }),
                    Guarded([this](const Variant& v) {
                        SetVisible(v.ToBool());
                        return Variant();
                    }));
        AddProperty(QStringLiteral("Application"), [this] { return Variant(DispatchPtr(shared_from_this())); });
        AddProperty(QStringLiteral("ActiveDocument"), Guarded([this] {
                        ActiveDocument();
                        return Variant(DispatchPtr(std::make_shared<Document>(shared_from_this())));
                    }));
        AddMethod(QStringLiteral("Quit"),
                  {QStringLiteral("SaveChanges"), QStringLiteral("OriginalFormat"), QStringLiteral("RouteDocument")},
                  Guarded([this](const Arguments& args) {
                      Quit(args.Given(0) && args[0].ToInt() == wdSaveChanges);
                      return Variant();
                  }));
    }

    // Opens a new untitled document made from the file, as from a template: the file itself
    // is never locked, written or reloaded, and saving the document asks for a name.
    void Open(const QString& path, bool readOnly)
    {
        const QFileInfo file(path);
        const QString name = file.fileName();
        const QString folder = QDir::toNativeSeparators(file.absolutePath());
        if (!file.exists())
            throw DispatchError(QStringLiteral("Не найден файл «%1» в папке «%2»").arg(name, folder));
        if (!file.isFile() || !file.isReadable())
            throw DispatchError(QStringLiteral("Файл «%1» в папке «%2» не читается").arg(name, folder));
        if (file.size() == 0)
            throw DispatchError(QStringLiteral("Файл «%1» в папке «%2» пуст").arg(name, folder));
        const QString damaged = QStringLiteral("Файл «%1» в папке «%2» не открывается как документ: он повреждён "
                                               "или это не документ текстового процессора")
                                    .arg(name, folder);

        const QString url = QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded);
        uno::Sequence<beans::PropertyValue> props(readOnly ? 4 : 3);
        auto* p = props.getArray();
        p[0].Name = "Hidden";
        p[0].Value <<= true;
        p[1].Name = "MacroExecutionMode";
        p[1].Value <<= document::MacroExecMode::NEVER_EXECUTE;
        p[2].Name = "AsTemplate";
        p[2].Value <<= true;
        if (readOnly) {
            p[3].Name = "ReadOnly";
            p[3].Value <<= true;
        }
        const auto desktop = OfficeConnection::Instance().Desktop();
        Reference<lang::XComponent> doc;
        try {
            doc = desktop->loadComponentFromURL(ToOUString(url), "_blank", 0, props);
        } catch (const uno::RuntimeException&) {
            throw;  // the office itself failed: not the file's fault
        } catch (const uno::Exception& e) {
            throw DispatchError(QStringLiteral("%1 (%2)").arg(damaged, UnoMessage(e.Message)));
        }
        if (!doc.is())
            throw DispatchError(damaged);
        // Anything unreadable opens as plain text; a report or help document is never that.
        if (!Reference<text::XTextDocument>(doc, UNO_QUERY).is() || IsPlainText(doc)) {
            Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
            throw DispatchError(damaged);
        }
        documents_.emplace_back(file.absoluteFilePath(), doc);
        if (visible_)
            documents_.back().Show(true);
    }

    OpenedDocument& ActiveDocument()
    {
        if (documents_.empty())
            throw DispatchError(QStringLiteral("Нет открытого документа"));
        return documents_.back();
    }

    // Stores a changed document first when asked to, then closes it.
    static void Close(const Reference<lang::XComponent>& doc, bool saveChanges)
    {
        try {
            if (saveChanges) {
                Reference<util::XModifiable> modifiable(doc, UNO_QUERY);
                if (modifiable.is() && modifiable->isModified())
                    Reference<frame::XStorable>(doc, UNO_QUERY_THROW)->store();
            }
            Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
        } catch (const lang::DisposedException&) {
            // Closed by the user already.
        }
    }
    // Closes the document opened last; the one before it becomes the active one.
    void CloseActive(bool saveChanges)
    {
        const Reference<lang::XComponent> doc = ActiveDocument().component;
        documents_.pop_back();
        Close(doc, saveChanges);
    }

private:
    static bool IsPlainText(const Reference<lang::XComponent>& doc)
    {
        const auto args = Reference<frame::XModel>(doc, UNO_QUERY_THROW)->getArgs();
        for (const auto& arg : args) {
            rtl::OUString filter;
            if (arg.Name == "FilterName" && (arg.Value >>= filter))
                return filter.startsWith("Text");
        }
        return false;
    }

    // What the screen shows: an office that cannot show windows (started without them, or
    // the Writer without a window system) is never visible, whatever was asked of it.
    bool Visible() const
    {
        if (!OfficeConnection::Instance().CanShowWindows())
            return false;
        if (documents_.empty())
            return visible_;
        return std::all_of(documents_.begin(), documents_.end(),
                           [](const OpenedDocument& doc) { return doc.window->isVisible(); });
    }

    void SetVisible(bool visible)
    {
        visible_ = visible;
        for (const auto& doc : documents_)
            doc.Show(visible);
    }

    // Closes the documents this application opened, and nothing else: whatever the user has
    // open in the same office stays. The office itself ends only when we started it and it
    // has nothing open any more.
    void Quit(bool saveChanges)
    {
        for (const auto& opened : documents_)
            Close(opened.component, saveChanges);
        documents_.clear();
        OfficeConnection& connection = OfficeConnection::Instance();
        if (!connection.StartedByUs())
            return;
        const auto desktop = connection.Desktop();
        if (!desktop->getComponents()->createEnumeration()->hasMoreElements())
            connection.TerminateStarted();
    }

    std::vector<OpenedDocument> documents_;
    bool visible_ = false;
};

Documents::Documents(std::shared_ptr<Application> app)
{
    AddMethod(QStringLiteral("Open"),
              {QStringLiteral("FileName"), QStringLiteral("ConfirmConversions"), QStringLiteral("ReadOnly"),
               QStringLiteral("AddToRecentFiles"), QStringLiteral("PasswordDocument"),
               QStringLiteral("PasswordTemplate"), QStringLiteral("Revert"), QStringLiteral("WritePasswordDocument"),
               QStringLiteral("WritePasswordTemplate"), QStringLiteral("Format"), QStringLiteral("Encoding"),
               QStringLiteral("Visible")},
              Guarded([app](const Arguments& args) {
                  if (!args.Given(0))
                      throw DispatchError(QStringLiteral("Не указано имя файла"), DISP_E_PARAMNOTFOUND);
                  app->Open(args[0].ToString(), args.Given(2) && args[2].ToBool());
                  return Variant();
              }));
}

Document::Document(std::shared_ptr<Application> app)
{
    AddMethod(QStringLiteral("ExportAsFixedFormat"),
              {QStringLiteral("OutputFileName"), QStringLiteral("ExportFormat"), QStringLiteral("OpenAfterExport")},
              Guarded([app](const Arguments& args) {
                  if (!args.Given(0) || !args.Given(1))
                      throw DispatchError(QStringLiteral("Не указаны имя файла и формат"), DISP_E_PARAMNOTFOUND);
                  if (args[1].ToInt() != wdExportFormatPDF)
                      throw DispatchError(QStringLiteral("Поддерживается только экспорт в PDF"), E_INVALIDARG);
                  const QString path = QFileInfo(args[0].ToString()).absoluteFilePath();
                  // An office started under a locale that is not installed (a LANG brought by
                  // ssh or a container) refuses to write a file whose path is not ASCII, as
                  // "access denied", though it reads such files. It writes a name of its own in
                  // a temporary folder; the bytes are then copied to the file asked for.
                  QTemporaryDir staging;
                  if (!staging.isValid())
                      throw DispatchError(QStringLiteral("Не удалось создать временную папку для файла %1: %2")
                                              .arg(QDir::toNativeSeparators(path), staging.errorString()));
                  const QString staged = staging.filePath(QStringLiteral("export.pdf"));
                  uno::Sequence<beans::PropertyValue> props(2);
                  auto* p = props.getArray();
                  p[0].Name = "FilterName";
                  p[0].Value <<= ToOUString(QStringLiteral("writer_pdf_Export"));
                  p[1].Name = "Overwrite";
                  p[1].Value <<= true;
                  Reference<frame::XStorable>(app->ActiveDocument().component, UNO_QUERY_THROW)
                      ->storeToURL(ToOUString(QUrl::fromLocalFile(staged).toString(QUrl::FullyEncoded)), props);
                  CopyFileContents(staged, path);
                  return Variant();
              }));
    AddMethod(QStringLiteral("Close"),
              {QStringLiteral("SaveChanges"), QStringLiteral("OriginalFormat"), QStringLiteral("RouteDocument")},
              Guarded([app](const Arguments& args) {
                  app->CloseActive(args.Given(0) && args[0].ToInt() == wdSaveChanges);
                  return Variant();
              }));
}

Replacement::Replacement(std::shared_ptr<Application> app) : app_(std::move(app))
{
    AddProperty(QStringLiteral("Text"), [this] { return Variant(app_->find.replacement); },
                [this](const Variant& v) { app_->find.replacement = v.ToString(); });
}

Find::Find(std::shared_ptr<Application> app) : app_(std::move(app))
{
    FindSettings& s = app_->find;
    const auto flag = [this](const QString& name, bool FindSettings::*field) {
        AddProperty(name, [this, field] { return Variant(app_->find.*field); },
                    [this, field](const Variant& v) { app_->find.*field = v.ToBool(); });
    };
    AddProperty(QStringLiteral("Text"), [&s] { return Variant(s.text); },
                [&s](const Variant& v) { s.text = v.ToString(); });
    flag(QStringLiteral("Format"), &FindSettings::format);
    flag(QStringLiteral("Forward"), &FindSettings::forward);
    flag(QStringLiteral("MatchCase"), &FindSettings::matchCase);
    flag(QStringLiteral("MatchWholeWord"), &FindSettings::matchWholeWord);
    flag(QStringLiteral("MatchWildcards"), &FindSettings::matchWildcards);
    flag(QStringLiteral("MatchSoundsLike"), &FindSettings::matchSoundsLike);
    flag(QStringLiteral("MatchAllWordForms"), &FindSettings::matchAllWordForms);
    AddProperty(QStringLiteral("Replacement"),
                [this] { return Variant(DispatchPtr(std::make_shared<Replacement>(app_))); });
    AddMethod(QStringLiteral("Execute"),
              {QStringLiteral("FindText"), QStringLiteral("MatchCase"), QStringLiteral("MatchWholeWord"),
               QStringLiteral("MatchWildcards"), QStringLiteral("MatchSoundsLike"),
               QStringLiteral("MatchAllWordForms"), QStringLiteral("Forward"), QStringLiteral("Wrap"),
               QStringLiteral("Format"), QStringLiteral("ReplaceWith"), QStringLiteral("Replace")},
              Guarded([this](const Arguments& args) { return Execute(args); }));
}

Variant Find::Execute(const Arguments& args)
{
    FindSettings& s = app_->find;
    if (args.Given(0)) s.text = args[0].ToString();
    if (args.Given(1)) s.matchCase = args[1].ToBool();
    if (args.Given(2)) s.matchWholeWord = args[2].ToBool();
    if (args.Given(3)) s.matchWildcards = args[3].ToBool();
    if (args.Given(4)) s.matchSoundsLike = args[4].ToBool();
    if (args.Given(5)) s.matchAllWordForms = args[5].ToBool();
    if (args.Given(6)) s.forward = args[6].ToBool();
    if (args.Given(8)) s.format = args[8].ToBool();
    if (args.Given(9)) s.replacement = args[9].ToString();
    const int replace = args.Given(10) ? args[10].ToInt() : wdReplaceNone;
    if (s.matchWildcards || s.matchSoundsLike || s.matchAllWordForms)
        throw DispatchError(QStringLiteral("Поиск по шаблону, по звучанию и по формам слова не поддерживается"));
    if (replace < wdReplaceNone || replace > wdReplaceAll)
        throw DispatchError(QStringLiteral("Недопустимое значение Replace: %1").arg(replace), E_INVALIDARG);

    OpenedDocument& doc = app_->ActiveDocument();
    const auto& descriptor = doc.descriptor;
    const QString replacement = WithLineBreaks(s.replacement);
    descriptor->setSearchString(ToOUString(s.text));
    descriptor->setReplaceString(ToOUString(replacement));
    doc.SetOptions(s.matchCase, s.matchWholeWord, !s.forward);

    if (replace == wdReplaceAll) {
        const Reference<util::XSearchDescriptor> search(descriptor, UNO_QUERY_THROW);
        const sal_Int32 replaced = doc.replaceable->replaceAll(search);
        // Text still there that the replacement did not bring back could not be replaced: a
        // protected document or a protected part of it.
        const bool bringsBack =
            replacement.contains(s.text, s.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (!s.text.isEmpty() && !bringsBack && doc.replaceable->findFirst(search).is()) {
            const QFileInfo source(doc.source);
            throw DispatchError(QStringLiteral("В документе из шаблона «%1» (папка «%2») не удалось заменить «%3»: "
                                               "текст защищён от изменений")
                                    .arg(source.fileName(), QDir::toNativeSeparators(source.absolutePath()), s.text));
        }
        return Variant(replaced > 0);
    }

    // Find (and replace) the next occurrence from the selection, and select it.
    const auto controller = doc.frame->getController();
    const auto cursor = Reference<text::XTextViewCursorSupplier>(controller, UNO_QUERY_THROW)->getViewCursor();
    Reference<util::XSearchable> searchable(doc.component, UNO_QUERY_THROW);
    const Reference<util::XSearchDescriptor> search(descriptor, UNO_QUERY_THROW);
    const Reference<text::XTextRange> found(
        s.forward ? searchable->findNext(cursor->getEnd(), search)
                  : searchable->findNext(cursor->getStart(), search),
        UNO_QUERY);
    if (!found.is())
        return Variant(false);
    if (replace == wdReplaceOne)
        found->setString(ToOUString(replacement));
    Reference<view::XSelectionSupplier>(controller, UNO_QUERY_THROW)->select(uno::Any(found));
    return Variant(true);
}

}  // namespace

namespace {

void Configure(const Options& options)
{
    OfficeConnection::Instance().Configure(options);
}

HRESULT CreateApplication(const Options& options, DispatchPtr& object, QString& error)
{
    OfficeConnection& connection = OfficeConnection::Instance();
    connection.Configure(options);
    try {
        connection.Desktop();
    } catch (const OfficeError& e) {
        error = e.Message();
        return CO_E_SERVER_EXEC_FAILURE;
    }
    object = std::make_shared<Application>();
    return S_OK;
}

void TerminateStarted()
{
    OfficeConnection::Instance().TerminateStarted();
}

void Release()
{
    OfficeConnection::Instance().Release();
}

}  // namespace

}  // namespace office

extern "C" const office::ServerModule* ovoffice_server_module()
{
    static const office::ServerModule module{office::CreateApplication, office::Configure,
                                              office::TerminateStarted, office::Release};
    return &module;
}
