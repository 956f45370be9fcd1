/*
 * Turns a window description into live components in two stages: Parser reads the whole text into
 * a tree of Node, Property and Value, and Loader then walks that tree, creating components through
 * the class registry and setting their Qt properties by name. Because the text is parsed in full
 * before the root is touched, a syntax error leaves the root unchanged. A reference to another
 * component is not written at once but kept as a Fixup: one within the same root is resolved right
 * after loading, and one of the form Root.Component goes into a waiting list that every read
 * shares. Each time a root is read and registered, ReadRootText retries every waiting reference,
 * then calls Loaded on the created components and finally on the root.
 */
#include "Reader.h"

#include "ClassRegistry.h"
#include "Collection.h"
#include "Component.h"
#include "Method.h"
#include "rtl/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaProperty>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <vector>

namespace ui {

namespace {

// Declared ahead because Value's block holds Property items while Property holds a Value; a
// std::vector member may name an incomplete type.
struct Property;

// One parsed value; kind tells which member carries it: scalar for Integer (qlonglong), Number
// (double), String, Identifier (possibly dotted) and File (the file name), items for List, and
// block for Block.
struct Value {
    enum Kind { Integer, Number, String, Identifier, List, File, Block } kind = Integer;
    QVariant scalar;
    QList<Value> items;
    // The properties of a block `{ Name = value ... }`: an item of a collection.
    std::vector<Property> block;
};

// One `Name = value`; line is the line of its '=' sign.
struct Property {
    QString name;
    Value value;
    int line = 0;
};

// One `Name: Class { ... }`, with its properties and its owned components in text order.
struct Node {
    QString name;
    QString className;
    std::vector<Property> properties;
    std::vector<std::unique_ptr<Node>> children;
};

// Recursive descent over s_, with pos_ as the read position and line_ as the current line; most
// readers skip blanks first, and any error throws through Fail.
class Parser {
public:
    Parser(const QString& text, QString origin) : s_(text), origin_(std::move(origin)) {}

    // The description holds exactly one root component; anything but blanks and comments after its
    // closing brace is an error.
    std::unique_ptr<Node> Parse()
    {
        SkipBlank();
        auto root = ParseNode();
        SkipBlank();
        if (pos_ < s_.size())
            Fail(QStringLiteral("text after the end of the root component"));
        return root;
    }

private:
    // Marked noreturn, so callers simply go on after it; the message reads "origin, line N: what",
    // where origin is the root's C++ class name.
    [[noreturn]] void Fail(const QString& what) const
    {
        throw rtl::EReadError(QStringLiteral("%1, line %2: %3").arg(origin_).arg(line_).arg(what));
    }

    // '\n' is tested before isSpace because it is also a space and must be counted. A '#' comment
    // stops at its newline, so the next pass of the outer loop counts that line.
    void SkipBlank()
    {
        while (pos_ < s_.size()) {
            const QChar c = s_[pos_];
            if (c == u'\n') {
                ++line_;
                ++pos_;
            } else if (c.isSpace()) {
                ++pos_;
            } else if (c == u'#') {
                while (pos_ < s_.size() && s_[pos_] != u'\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    // Looks at the next significant character without consuming it; at the end of the text this is
    // false for every character.
    bool Peek(QChar c)
    {
        SkipBlank();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    void Expect(QChar c)
    {
        if (!Peek(c))
            Fail(QStringLiteral("'%1' expected").arg(c));
        ++pos_;
    }

    static bool IsNameStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // A name starts with a letter or '_' and goes on with letters, digits or '_'; isLetter is
    // Unicode-aware, so non-Latin letters count. Example: "_a1" is read whole, while "1a" fails.
    QString Name()
    {
        SkipBlank();
        const qsizetype start = pos_;
        if (pos_ >= s_.size() || !IsNameStart(s_[pos_]))
            Fail(QStringLiteral("name expected"));
        while (pos_ < s_.size() && IsNameChar(s_[pos_]))
            ++pos_;
        return s_.mid(start, pos_ - start);
    }

    // For example "DataModule2.DataSource4" comes back as one string. No blank may come before a
    // dot, but Name skips blanks after it.
    QString DottedName()
    {
        QString name = Name();
        while (pos_ < s_.size() && s_[pos_] == u'.') {
            ++pos_;
            name += u'.' + Name();
        }
        return name;
    }

    // A child and a property both begin with a name, so the name is read and the next character
    // decides. When it is ':', pos_ and line_ are both rewound, because Peek may have counted
    // newlines, and the child is parsed from its own name.
    std::unique_ptr<Node> ParseNode()
    {
        auto node = std::make_unique<Node>();
        node->name = Name();
        Expect(u':');
        node->className = Name();
        Expect(u'{');
        while (!Peek(u'}')) {
            // Reached when the text ends inside the braces: Peek is false at the end, and without
            // this check Name would report a less precise "name expected".
            if (pos_ >= s_.size())
                Fail(QStringLiteral("'}' expected"));
            const qsizetype mark = pos_;
            const int markLine = line_;
            const QString name = Name();
            if (Peek(u':')) {
                pos_ = mark;
                line_ = markLine;
                node->children.push_back(ParseNode());
                continue;
            }
            node->properties.push_back(ParseProperty(name));
        }
        Expect(u'}');
        return node;
    }

    // The caller has already read the name; the value follows an '='.
    Property ParseProperty(const QString& name)
    {
        Expect(u'=');
        Property p;
        p.name = name;
        p.line = line_;
        p.value = ParseValue();
        return p;
    }

    // Chooses the kind of value from its first significant character.
    Value ParseValue()
    {
        SkipBlank();
        if (pos_ >= s_.size())
            Fail(QStringLiteral("value expected"));
        const QChar c = s_[pos_];
        Value v;
        if (c == u'"') {
            v.kind = Value::String;
            v.scalar = ParseString();
        } else if (c == u'{') {
            ++pos_;
            v.kind = Value::Block;
            while (!Peek(u'}')) {
                if (pos_ >= s_.size())
                    Fail(QStringLiteral("'}' expected"));
                // Block properties are separated only by blanks, with no commas.
                v.block.push_back(ParseProperty(Name()));
            }
            Expect(u'}');
        } else if (c == u'[') {
            ++pos_;
            v.kind = Value::List;
            // Items are separated by commas. "[]" gives an empty list, and a trailing comma as in
            // "[a, b,]" is accepted, because the Peek for ']' ends the loop.
            while (!Peek(u']')) {
                v.items.append(ParseValue());
                if (!Peek(u','))
                    break;
                ++pos_;
            }
            Expect(u']');
        } else if (c.isDigit() || c == u'-' || c == u'+') {
            // Takes a sign, then digits and dots. With a dot the text is read as a double, so
            // "1.2.3" fails to convert; without one it is read as a 64-bit integer, so a lone "-"
            // fails too.
            const qsizetype start = pos_++;
            while (pos_ < s_.size() && (s_[pos_].isDigit() || s_[pos_] == u'.'))
                ++pos_;
            const QString number = s_.mid(start, pos_ - start);
            bool ok = false;
            if (number.contains(u'.')) {
                v.kind = Value::Number;
                v.scalar = number.toDouble(&ok);
            } else {
                v.kind = Value::Integer;
                v.scalar = number.toLongLong(&ok);
            }
            if (!ok)
                Fail(QStringLiteral("invalid number %1").arg(number));
        } else if (IsNameStart(c)) {
            const QString name = DottedName();
            // `file` followed by '(' makes a File value; a bare `file` stays an identifier.
            if (name == QLatin1String("file") && Peek(u'(')) {
                ++pos_;
                // ParseString expects the quote at the current position and skips no blanks
                // itself.
                SkipBlank();
                v.kind = Value::File;
                v.scalar = ParseString();
                Expect(u')');
            } else {
                v.kind = Value::Identifier;
                v.scalar = name;
            }
        } else {
            Fail(QStringLiteral("value expected"));
        }
        return v;
    }

    QString ParseString()
    {
        if (pos_ >= s_.size() || s_[pos_] != u'"')
            Fail(QStringLiteral("string expected"));
        ++pos_;
        QString out;
        while (pos_ < s_.size() && s_[pos_] != u'"') {
            QChar c = s_[pos_++];
            if (c == u'\n')
                Fail(QStringLiteral("unterminated string"));
            if (c == u'\\' && pos_ < s_.size()) {
                c = s_[pos_++];
                if (c == u'n')
                    c = u'\n';
                else if (c == u't')
                    c = u'\t';
            }
            out += c;
        }
        if (pos_ >= s_.size())
            Fail(QStringLiteral("unterminated string"));
        ++pos_;
        return out;
    }

    QString s_;
    QString origin_;
    qsizetype pos_ = 0;
    // Lines are counted from 1.
    int line_ = 1;
};

// A reference property waiting for its target.
struct Fixup {
    // A guarded pointer: if the component is destroyed, its fixup counts as done and is dropped.
    QPointer<TComponent> instance;
    // The Latin-1 property name, looked up again when the reference is resolved.
    QByteArray property;
    // Also used to remove this root's waiting references when its read fails or it is forgotten.
    QPointer<TComponent> root;  // the root the reference was read in
    QString rootName;           // empty for a component of the same root
    // Resolved case-insensitively, and may name the root itself.
    QString componentName;
};

// Roots read successfully, in order of registration. They are guarded, so a destroyed root reads
// as null and is skipped; ForgetRoot is the only way one leaves the list.
QList<QPointer<TComponent>>& Roots()
{
    static QList<QPointer<TComponent>> roots;
    return roots;
}

// Cross-root references from all reads that have not been resolved yet.
QList<Fixup>& WaitingFixups()
{
    static QList<Fixup> fixups;
    return fixups;
}

// Resolves a fixup when its target can be found now. A reference to a component that its
// root does not have is an error once that root has been read.
bool TryResolve(const Fixup& f)
{
    // The referring component is gone, so there is nothing left to set; returning true removes the
    // entry.
    if (!f.instance)
        return true;
    // An empty rootName means the root the reference was read in; otherwise a registered root is
    // looked up by name.
    TComponent* owner = f.rootName.isEmpty() ? f.root.data() : Reader::FindRoot(f.rootName);
    // The named root has not been read yet, or the reading root is gone, so the entry keeps
    // waiting.
    if (!owner)
        return false;
    // Example: in root "Form1", "Form1" names the root itself and "Button1" is looked up among its
    // components, both ignoring case.
    TComponent* target = owner->Name().compare(f.componentName, Qt::CaseInsensitive) == 0
                             ? owner
                             : owner->FindComponent(f.componentName);
    if (!target) {
        const QString full = f.rootName.isEmpty() ? f.componentName
                                                  : f.rootName + u'.' + f.componentName;
        throw rtl::EReadError(QStringLiteral("Invalid property value %1 of %2.%3")
                                  .arg(full, f.instance->Name(), QString::fromLatin1(f.property)));
    }
    // SetProperty has already checked through PropertyOf that this property exists; the target is
    // written as a QObject* variant.
    const QMetaObject* meta = f.instance->metaObject();
    const QMetaProperty prop = meta->property(meta->indexOfProperty(f.property.constData()));
    prop.write(f.instance, QVariant::fromValue(static_cast<QObject*>(target)));
    return true;
}

// Loads one parsed tree into an existing root. created_ lists the root first, then every component
// depth-first in text order, and ReadRootText uses that order for the Loaded calls. local_ holds
// references within the same root until loading ends.
class Loader {
public:
    Loader(TComponent* root, QString baseDir) : root_(root), baseDir_(std::move(baseDir)) {}

    void Load(const Node& node)
    {
        // The tree's class must match, ignoring case, the name ClassNameOf gives for the root's
        // class; the root's own name is taken from the text.
        const QString rootClass = ClassNameOf(*root_->metaObject());
        if (node.className.compare(rootClass, Qt::CaseInsensitive) != 0)
            throw rtl::EReadError(QStringLiteral("The description of %1 names class %2")
                                      .arg(rootClass, node.className));
        root_->SetName(node.name);
        created_.append(root_);
        ReadProperties(root_, node);
        ReadChildren(root_, node);
    }

    const QList<QPointer<TComponent>>& Created() const { return created_; }
    // Mutable, so the caller can resolve the references after Load.
    QList<Fixup>& LocalFixups() { return local_; }

private:
    void ReadChildren(TComponent* parent, const Node& node)
    {
        for (const auto& child : node.children) {
            // The class found by name is called with the root. The component is then named, listed
            // and attached to the enclosing component before its properties and its own children
            // are read.
            TComponent* c = FindClass(child->className)(root_);
            c->SetName(child->name);
            created_.append(c);
            c->SetParentComponent(parent);
            // A component that is also a member of the root is reached through it.
            if (root_->metaObject()->indexOfProperty(child->name.toLatin1().constData()) >= 0)
                root_->setProperty(child->name.toLatin1().constData(),
                                   QVariant::fromValue(static_cast<QObject*>(c)));
            ReadProperties(c, *child);
            ReadChildren(c, *child);
        }
    }

    // An rtl::Exception raised while one property is set is rethrown as "Error reading
    // Name.Property: message", which ends the whole load.
    void ReadProperties(TComponent* c, const Node& node)
    {
        for (const Property& p : node.properties) {
            try {
                SetProperty(c, p);
            } catch (const rtl::Exception& e) {
                throw rtl::EReadError(QStringLiteral("Error reading %1%2%3: %4")
                                          .arg(c->Name(), QStringLiteral("."), p.name, e.Message()));
            }
        }
    }

    // The checks run in order: an event handler, then a collection (an object property given a
    // list), then a reference (an object property given an identifier), then a plain value.
    void SetProperty(TComponent* c, const Property& p)
    {
        const QMetaProperty prop = PropertyOf(c, p.name);
        const QMetaType type = prop.metaType();

        if (type == QMetaType::fromType<TMethod>()) {
            if (p.value.kind != Value::Identifier)
                throw rtl::EReadError(QStringLiteral("Invalid property value"));
            // Handlers are looked up on the root only, whichever component owns the event.
            const TMethod method = TMethod::Find(root_, p.value.scalar.toString().toLatin1());
            if (!method.IsAssigned())
                throw rtl::EReadError(QStringLiteral("Handler %1 not found in %2")
                                          .arg(p.value.scalar.toString(), root_->Name()));
            Write(c, prop, QVariant::fromValue(method));
            return;
        }
        if ((type.flags() & QMetaType::PointerToQObject) && p.value.kind == Value::List) {
            ReadCollection(c, prop, p.value);
            return;
        }
        if (type.flags() & QMetaType::PointerToQObject) {
            if (p.value.kind != Value::Identifier)
                throw rtl::EReadError(QStringLiteral("Invalid property value"));
            const QString ref = p.value.scalar.toString();
            const QByteArray name = p.name.toLatin1();
            // References are only recorded here, so the target may appear later in the text.
            // "DataModule2.DataSource4" splits at its first dot into root "DataModule2" and
            // component "DataSource4" and waits across roots; "DataSource2" stays local.
            Fixup f{c, name, root_, QString(), ref};
            const qsizetype dot = ref.indexOf(u'.');
            if (dot >= 0) {
                f.rootName = ref.left(dot);
                f.componentName = ref.mid(dot + 1);
                WaitingFixups().append(f);
            } else {
                local_.append(f);
            }
            return;
        }
        SetValue(c, prop, p.value);
    }

    // indexOfProperty matches the name exactly, case included; an unknown name is an error.
    static QMetaProperty PropertyOf(const QObject* target, const QString& name)
    {
        const QMetaObject* meta = target->metaObject();
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        if (index < 0)
            throw rtl::EReadError(QStringLiteral("Property %1 does not exist").arg(name));
        return meta->property(index);
    }

    // The items of a collection hold plain values and enum keys only.
    void ReadCollection(TComponent* c, const QMetaProperty& prop, const Value& list)
    {
        // The collection is the object the property already holds; the reader only fills it.
        auto* collection = qobject_cast<TCollection*>(prop.read(c).value<QObject*>());
        if (!collection)
            throw rtl::EReadError(QStringLiteral("Invalid property value"));
        // Cleared first, so the description replaces any existing items, and an empty list leaves
        // none.
        collection->Clear();
        for (const Value& item : list.items) {
            if (item.kind != Value::Block)
                throw rtl::EReadError(QStringLiteral("Invalid property value"));
            // Each block adds one item, and the block's properties are set on that item by name.
            QObject* target = collection->AddItem();
            for (const Property& p : item.block) {
                const QMetaProperty itemProp = PropertyOf(target, p.name);
                if (itemProp.metaType().flags() & QMetaType::PointerToQObject)
                    throw rtl::EReadError(QStringLiteral("Invalid property value"));
                SetValue(target, itemProp, p.value);
            }
        }
    }

    // Enum values are given as keys, one identifier or a list of identifiers, and their values are
    // ORed together. For example, keys worth 1 and 4 give 5, and an empty list on a flag property
    // gives 0.
    void SetValue(QObject* target, const QMetaProperty& prop, const Value& value) const
    {
        if (value.kind == Value::Block)
            throw rtl::EReadError(QStringLiteral("Invalid property value"));
        if (prop.isEnumType()) {
            const QMetaEnum e = prop.enumerator();
            int bits = 0;
            const QList<Value> keys = value.kind == Value::List ? value.items : QList<Value>{value};
            for (const Value& key : keys) {
                bool ok = false;
                const int v = e.keyToValue(key.scalar.toString().toLatin1().constData(), &ok);
                // A quoted string is rejected even when its text matches a key.
                if (!ok || key.kind != Value::Identifier)
                    throw rtl::EReadError(QStringLiteral("Invalid property value"));
                bits |= v;
            }
            // Checked after the keys, so a list on a plain, non-flag enum fails even when every
            // key in it is valid.
            if (!e.isFlag() && value.kind == Value::List)
                throw rtl::EReadError(QStringLiteral("Invalid property value"));
            Write(target, prop, QVariant(bits));
            return;
        }
        Write(target, prop, Convert(value, prop.metaType()));
    }

    // Yields the variant to write; Write then converts it to the property's type.
    QVariant Convert(const Value& v, QMetaType type) const
    {
        switch (v.kind) {
        case Value::File: {
            // The file is looked up relative to the directory of the description, and its whole
            // contents become a QByteArray.
            QFile file(baseDir_ + u'/' + v.scalar.toString());
            if (!file.open(QIODevice::ReadOnly))
                throw rtl::EReadError(QStringLiteral("Cannot open file %1").arg(file.fileName()));
            return file.readAll();
        }
        case Value::List: {
            // Each item contributes its scalar as a string; a nested list or block has no scalar
            // and so gives an empty string.
            QStringList list;
            for (const Value& item : v.items)
                list.append(item.scalar.toString());
            return list;
        }
        case Value::Identifier:
            // For a bool property, true and false are accepted in any case; any other word is an
            // error. For other types the word is passed on as text.
            if (type == QMetaType::fromType<bool>()) {
                const QString word = v.scalar.toString();
                if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                    return true;
                if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                    return false;
                throw rtl::EReadError(QStringLiteral("Invalid property value"));
            }
            return v.scalar;
        default:
            return v.scalar;
        }
    }

    // The variant is converted only when its type differs; for example, a parsed qlonglong 5
    // becomes an int for an int property. Any failed write is reported as read-only.
    static void Write(QObject* c, const QMetaProperty& prop, QVariant value)
    {
        if (value.metaType() != prop.metaType() && !value.convert(prop.metaType()))
            throw rtl::EReadError(QStringLiteral("Invalid property value"));
        if (!prop.write(c, value))
            throw rtl::EReadError(QStringLiteral("Property %1 is read-only")
                                      .arg(QString::fromLatin1(prop.name())));
    }

    TComponent* root_;
    QString baseDir_;
    QList<QPointer<TComponent>> created_;
    QList<Fixup> local_;
};

// Removes each resolved entry in place, advancing the index only past entries that still wait.
// TryResolve throws when a named root lacks the component, and that ends the pass.
void ResolveWaitingFixups()
{
    QList<Fixup>& waiting = WaitingFixups();
    for (qsizetype i = 0; i < waiting.size();) {
        // Copied, because removeAt would otherwise destroy the entry while it is still in use.
        const Fixup f = waiting[i];
        if (TryResolve(f))
            waiting.removeAt(i);
        else
            ++i;
    }
}

}  // namespace

// file("...") values are looked up in the directory of path; for a resource ":/forms/a.txt" that
// is ":/forms".
void Reader::ReadRoot(TComponent* root, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::EReadError(QStringLiteral("Cannot open the description %1").arg(path));
    ReadRootText(root, file.readAll(), QFileInfo(path).path());
}

void Reader::ReadRootText(TComponent* root, const QByteArray& text, const QString& baseDir)
{
    // Parsed before the root is touched; error messages name the root's C++ class.
    Parser parser(QString::fromUtf8(text), root->metaObject()->className());
    const std::unique_ptr<Node> tree = parser.Parse();

    Loader loader(root, baseDir);
    // loading_ is true only while the tree is loaded and the local references are set, and it is
    // reset on any exception.
    root->loading_ = true;
    try {
        loader.Load(*tree);
        // Resolved inside the try, so an unknown component also resets loading_ and removes this
        // root's waiting references.
        for (const Fixup& f : loader.LocalFixups())
            TryResolve(f);
    } catch (...) {
        root->loading_ = false;
        // References read so far die with the root.
        WaitingFixups().removeIf([root](const Fixup& f) { return f.root == root; });
        throw;
    }
    root->loading_ = false;

    // Registered before the retry, so references from earlier roots to this one resolve now, as
    // well as this root's own references to roots already read.
    Roots().append(root);
    ResolveWaitingFixups();

    // A copy of the list. Index 0 is the root, so it is told last; guarded entries that are null,
    // because the component was destroyed, are skipped.
    const QList<QPointer<TComponent>> created = loader.Created();
    for (qsizetype i = 1; i < created.size(); ++i)
        if (created[i])
            created[i]->Loaded();
    root->Loaded();
}

// Its waiting references are dropped too; references already written are left as they are.
void Reader::ForgetRoot(TComponent* root)
{
    Roots().removeAll(root);
    WaitingFixups().removeIf([root](const Fixup& f) { return f.root == root; });
}

// Returns the first registered root with that name, skipping roots that have been destroyed.
TComponent* Reader::FindRoot(const QString& name)
{
    for (const QPointer<TComponent>& r : Roots())
        if (r && r->Name().compare(name, Qt::CaseInsensitive) == 0)
            return r;
    return nullptr;
}

int Reader::WaitingReferenceCount()
{
    return static_cast<int>(WaitingFixups().size());
}

}  // namespace ui
