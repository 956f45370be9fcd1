#pragma once

#include "automation/OleAuto.h"

#include <QFile>
#include <QStringList>
#include <memory>

namespace recording {

using namespace automation;

// A word processor that answers every member, hands out a further recording object for
// every object it is asked for, and writes down each call: "path.Member kind arguments".
class RecordingWord : public IDispatch {
public:
    struct Script {
        QStringList log;
        bool visibleAnswer = true;
        // The call (0-based, counting invocations) that fails with a description.
        int failAt = -1;
    };

    RecordingWord(std::shared_ptr<Script> script, QString path)
        : script_(std::move(script)), path_(std::move(path)) {}

    HRESULT GetIDsOfNames(const QStringList& names, std::vector<DISPID>& ids) override
    {
        ids.clear();
        for (const QString& name : names) {
            ids.push_back(DISPID(names_.size()));
            names_ << name;
        }
        return S_OK;
    }

    HRESULT Invoke(DISPID member, quint16 flags, const DispParams& params, Variant* result,
                   ExcepInfo* excepInfo) override
    {
        const QString name = names_.value(member);
        const QString kind = flags & DISPATCH_PROPERTYPUT ? QStringLiteral("put")
                             : result                     ? QStringLiteral("get")
                                                          : QStringLiteral("call");
        QStringList parts{path_ + u'.' + name + u' ' + kind};
        for (const Variant& a : params.args)
            parts << a.Describe();
        for (const auto& [id, value] : params.named)
            parts << (id == DISPID_PROPERTYPUT ? QString() : names_.value(id) + u'=') + value.Describe();
        if (int(script_->log.size()) == script_->failAt) {
            script_->log << parts.join(QStringLiteral("; ")) + QStringLiteral(" FAILED");
            excepInfo->description = QStringLiteral("Документ защищён от изменений.\r\n");
            return DISP_E_EXCEPTION;
        }
        script_->log << parts.join(QStringLiteral("; "));
        // A PDF export leaves a file, as the real server's does.
        if (name == QLatin1String("ExportAsFixedFormat") && !params.args.empty()) {
            QFile pdf(params.args[0].ToString());
            if (pdf.open(QIODevice::WriteOnly))
                pdf.write("%PDF-1.4 recorded\n");
        }
        if (result)
            *result = name.compare(QStringLiteral("visible"), Qt::CaseInsensitive) == 0
                          ? Variant(script_->visibleAnswer)
                          : Variant(DispatchPtr(std::make_shared<RecordingWord>(script_, path_ + u'.' + name)));
        return S_OK;
    }

private:
    std::shared_ptr<Script> script_;
    QString path_;
    QStringList names_;
};

}  // namespace recording

using recording::RecordingWord;
