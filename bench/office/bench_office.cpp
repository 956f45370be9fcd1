// The report's whole path through "word.application" (create, open, sixteen tags, show)
// against the least a direct UNO client does for the same result (load the template hidden,
// sixteen replace-alls; and the same with the window shown, as the report shows it), all on one
// warm headless office; then the path from no office at all.
#include "automation/OleAuto.h"
#include "office/Office.h"
#include "office/OfficeConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XReplaceable.hpp>

#include <algorithm>
#include <cstdio>

using namespace automation;
using namespace css;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

QString Value(int n)
{
    return QStringLiteral("значение поля %1").arg(n);
}

// Milliseconds spent in each step of the last report: create, open, tags, show.
double phases[4];

void Report(QString path)
{
    QElapsedTimer timer;
    timer.start();
    const auto lap = [&](int phase) { phases[phase] = timer.nsecsElapsed() / 1e6; timer.restart(); };
    Variant app = CreateOleObject(QStringLiteral("word.application"));
    lap(0);
    Call(Get(app, "documents"), "open", {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
    lap(1);
    for (int n = 1; n <= 16; ++n) {
        const auto find = [&] { return Get(Get(app, "Selection"), "Find"); };
        Put(find(), "Format", false);
        Put(find(), "Text", QStringLiteral("#%1#").arg(n));
        Put(Get(find(), "Replacement"), "Text", Value(n));
        Put(find(), "Forward", true);
        Put(find(), "MatchWholeWord", false);
        Put(find(), "MatchSoundsLike", false);
        Call(find(), "Execute", {}, {{"replace", qint32(2)}});
    }
    lap(2);
    Variant empty;
    Put(app, "visible", Variant::ByRef(empty));
    Put(app, "visible", true);
    if (Get(app, "visible") == Variant(false))
        Call(Get(app, "Application"), "Quit", {Omitted(), Omitted(), Omitted()});
    lap(3);
}

// The direct client, optionally showing the document's window as the report does.
void DirectUno(const QString& path, bool show)
{
    uno::Sequence<beans::PropertyValue> props(2);
    props.getArray()[0].Name = "Hidden";
    props.getArray()[0].Value <<= true;
    props.getArray()[1].Name = "MacroExecutionMode";
    props.getArray()[1].Value <<= document::MacroExecMode::NEVER_EXECUTE;
    const auto doc = office::OfficeConnection::Instance().Desktop()->loadComponentFromURL(
        office::ToOUString(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)), "_blank", 0, props);
    Reference<util::XReplaceable> replaceable(doc, UNO_QUERY_THROW);
    const auto descriptor = replaceable->createReplaceDescriptor();
    Reference<beans::XPropertySet>(descriptor, UNO_QUERY_THROW)
        ->setPropertyValue("SearchRegularExpression", uno::Any(false));
    for (int n = 1; n <= 16; ++n) {
        descriptor->setSearchString(office::ToOUString(QStringLiteral("#%1#").arg(n)));
        descriptor->setReplaceString(office::ToOUString(Value(n)));
        replaceable->replaceAll(Reference<util::XSearchDescriptor>(descriptor, UNO_QUERY_THROW));
    }
    if (show) {
        // Shown, then asked whether it is: the office lays the window out before it answers,
        // as it does for the report's visibility check.
        const Reference<awt::XWindow2> window(
            Reference<frame::XModel>(doc, UNO_QUERY_THROW)->getCurrentController()->getFrame()->getContainerWindow(),
            UNO_QUERY_THROW);
        window->setVisible(true);
        window->isVisible();
    }
}

void CloseAll()
{
    const auto e = office::OfficeConnection::Instance().Desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements())
        Reference<util::XCloseable>(e->nextElement(), UNO_QUERY_THROW)->close(true);
}

template <typename F>
double Millis(F f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    office::Options options;
    options.profileDir = dir.filePath(QStringLiteral("profile"));
    options.pipeName = QStringLiteral("ovast_bench_%1").arg(QCoreApplication::applicationPid());
    options.display = office::Display::Headless;
    options.startTimeoutMs = 120000;
    office::RegisterWordApplication(options);
    CoInitialize();
    const QString path = QStringLiteral(OVAST_TEMPLATE);
    int status = 0;
    try {
        // The first start also makes the profile; the cold figure is a second start on it.
        Report(path);
        CloseAll();
        office::TerminateStartedOffice();
        const double cold = Millis([&] { Report(path); });
        CloseAll();

        // Warm both paths up, then alternate them so that drift hits both alike.
        Report(path);
        DirectUno(path, true);
        CloseAll();
        std::vector<double> server, direct, shown, steps[4];
        for (int i = 0; i < runs; ++i) {
            server.push_back(Millis([&] { Report(path); }));
            for (int p = 0; p < 4; ++p)
                steps[p].push_back(phases[p]);
            CloseAll();
            direct.push_back(Millis([&] { DirectUno(path, false); }));
            CloseAll();
            shown.push_back(Millis([&] { DirectUno(path, true); }));
            CloseAll();
        }
        const double s = Median(server), d = Median(direct), w = Median(shown);
        std::printf("template: %s, %d runs each, medians\n", qPrintable(path), runs);
        std::printf("report through word.application (warm office): %8.1f ms\n", s);
        std::printf("  of which create %.1f, open %.1f, 16 tags %.1f, show %.1f ms\n", Median(steps[0]),
                    Median(steps[1]), Median(steps[2]), Median(steps[3]));
        std::printf("direct UNO, same load and replacements:        %8.1f ms\n", d);
        std::printf("direct UNO, the same and the window shown:     %8.1f ms\n", w);
        std::printf("ratio server / direct load and replacements: %.2f (goal <= 1.30)\n", s / d);
        std::printf("ratio server / direct with the window shown: %.2f\n", s / w);
        const double unshown = Median(steps[0]) + Median(steps[1]) + Median(steps[2]);
        std::printf("ratio server's create+open+tags / direct load and replacements: %.2f\n", unshown / d);
        std::printf("cold start (no office running) + report:       %8.1f ms, %.1f x the warm report\n",
                    cold, cold / s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_office: %s\n", e.what());
        status = 1;
    }
    office::TerminateStartedOffice();
    CoUninitialize();
    return status;
}
