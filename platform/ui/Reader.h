#pragma once

#include <QString>

namespace ui {

class TComponent;

// Reads a window description into its root component.
//
// A description is UTF-8 text. A component is written as `Name: TClass { ... }`; inside the
// braces come its properties, one `Property = value` a line, and the components it owns, in
// creation order. Values are integers, decimal numbers, "strings" (with \" \\ \n escapes),
// identifiers (true, false, enum keys, handler names, references such as DataSource2 or
// DataModule2.DataSource4), lists [a, b] (sets, string lists), file("name") for the bytes
// of a resource beside the description, and lists of property blocks
// [{ Name = value ... }, { ... }] for the items of a collection (a grid's columns): reading
// one empties the collection and adds an item per block. `#` starts a comment.
//
// Properties are Qt properties set by name. An error raised while one is set is rewrapped as
// "Error reading Component.Property: message". An event property takes the name of a
// handler of the root. A reference to a component of another root waits until a root of
// that name has been read; when a root has been read, every waiting reference that can now
// be resolved is, before the root's components are told they are loaded.
class Reader {
public:
    // Reads the description at `path` (a Qt resource or file path) into `root`.
    static void ReadRoot(TComponent* root, const QString& path);
    // Reads description text; `baseDir` is where file("...") values are looked up.
    static void ReadRootText(TComponent* root, const QByteArray& text, const QString& baseDir);

    // A root that goes away stops answering references.
    static void ForgetRoot(TComponent* root);
    // Finds a root that has been read, by name, ignoring case.
    static TComponent* FindRoot(const QString& name);
    // References still waiting for a root that has not been read.
    static int WaitingReferenceCount();
};

}  // namespace ui
