#pragma once

#include "Com.h"

#include <initializer_list>

namespace automation {

struct NamedArgument {
    QString name;
    Variant value;
};

// Late-bound calls as an event handler writes them: each looks the member up by name (and
// the names of its named arguments), then invokes it. A failure throws rtl::EOleError:
//   - a name the object does not know: "Method '<member>' not supported by automation object";
//   - an error raised by the object: its description, or the system's text for its code;
//   - any other failing status: the system's text for it;
// each with trailing spaces, line breaks and full stops removed, or "OLE error XXXXXXXX" when
// there is no text (rtl::EOleException and rtl::EOleSysError carry the code).
//
//   WordApp = CreateOleObject("word.application");
//   Call(Get(WordApp, "documents"), "open", {Variant::ByRef(path), Omitted(), Omitted(), Omitted()});
//   Put(Get(Get(WordApp, "Selection"), "Find"), "Text", "#1#");
//   Call(Get(Get(WordApp, "Selection"), "Find"), "Execute", {}, {{"replace", 2}});

// The object registered under progId (CLSIDFromProgID, then CoCreateInstance).
Variant CreateOleObject(const QString& progId);
// A property read or a method called without arguments, its result wanted.
Variant Get(const Variant& object, const QString& member);
// A property assignment.
void Put(const Variant& object, const QString& member, const Variant& value);
// A method call with positional and named arguments; no result is asked for.
void Call(const Variant& object, const QString& member, std::initializer_list<Variant> args = {},
          std::initializer_list<NamedArgument> named = {});

// An argument left out: a reference to the "parameter not found" error.
Variant Omitted();

// The text of a failing status: the system's text, trimmed, or "OLE error XXXXXXXX".
QString OleErrorMessage(HRESULT code);
// Removes trailing spaces, line breaks and full stops.
QString TrimMessage(QString text);

}  // namespace automation
