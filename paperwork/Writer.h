#pragma once

#include "automation/Variant.h"

#include <QString>
#include <functional>

// The word processor as the program's documents use it: the report and the help document of
// the main window, and the paperwork. Every step but starting runs on the worker of
// ui::WaitFor (through WaitForOffice), with what it uses passed by value.
namespace paperwork {

// Creates "word.application" while the user waits; fails before anything changes.
automation::Variant StartWriter();
// Opens the document at `path` in it, as a new untitled document made from the file.
void OpenDocument(const automation::Variant& word, QString path);
// Replaces every occurrence of `text` in the active document.
void ReplaceText(const automation::Variant& word, const QString& text, const QString& replacement);
// Writes the active document to `pdfPath` as PDF.
void ExportPdf(const automation::Variant& word, const QString& pdfPath);
// Closes the active document without saving it.
void CloseDocument(const automation::Variant& word);
// Shows the word processor with its documents (`firstVisible` is put first, as the report
// does). One that cannot show itself is told to quit, and the error says why.
void ShowWriter(const automation::Variant& word, const automation::Variant& firstVisible);
// Runs the steps on a worker while the user waits, saying `what` is waited for, with the
// office's time limit; `abandoned` undoes what steps given up leave behind.
void WaitForOffice(const QString& what, std::function<void()> steps, std::function<void()> abandoned = {});

}  // namespace paperwork
