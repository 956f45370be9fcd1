// Reading window descriptions: creation order, properties, handlers, references between
// roots, and the messages of a description that cannot be read.
#include "rtl/Exception.h"
#include "ui/Application.h"
#include "ui/ClassRegistry.h"
#include "ui/Collection.h"
#include "ui/Component.h"
#include "ui/Method.h"
#include "ui/Reader.h"

#include <QStringList>
#include <QTest>

namespace {

// Shared by TProbe and TRootA so that tests can check the order of link resolution and Loaded
// calls; init empties it before each test, so each test sees only its own entries.
QStringList gLog;

// A collection item whose three properties are set by name from the blocks inside an Items list;
// the initial values of size and align are what a block that omits them leaves, as
// readsCollectionItems checks.
class TItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Label MEMBER label)
    Q_PROPERTY(int Size MEMBER size)
    Q_PROPERTY(Side Align MEMBER align)

public:
    enum Side { sLeft, sRight };
    Q_ENUM(Side)

    QString label;
    int size = -1;
    Side align = sLeft;
};

class TItems : public ui::TCollection {
    Q_OBJECT

public:
    // Deletes every item and then empties the list, so the list never holds pointers to deleted
    // items.
    void Clear() override
    {
        qDeleteAll(items);
        items.clear();
    }
    // Each call adds one item with default values, parents it to the collection so it is deleted
    // with it, and returns it so its properties can be set.
    QObject* AddItem() override
    {
        items.append(new TItem);
        items.last()->setParent(this);
        return items.last();
    }
    QList<TItem*> items;
};

// A component with one property of each kind under test: a read-only collection, a number, a
// string, a bool, an enum, a flag set, a component reference, a handler, and a property whose
// setter always throws.
class TProbe : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(TItems* Items READ Items)
    Q_PROPERTY(int Number MEMBER number)
    Q_PROPERTY(QString Text MEMBER text)
    Q_PROPERTY(bool Flag MEMBER flag)
    Q_PROPERTY(Kind Choice MEMBER choice)
    Q_PROPERTY(Parts Set READ GetSet WRITE SetSet)
    Q_PROPERTY(TProbe* Link READ Link WRITE SetLink)
    Q_PROPERTY(ui::TMethod OnPing MEMBER onPing)
    Q_PROPERTY(int Refuse READ Refuse WRITE SetRefuse)

public:
    enum Kind { kOne, kTwo };
    Q_ENUM(Kind)
    enum Part { pA = 1, pB = 2, pC = 4 };
    Q_DECLARE_FLAGS(Parts, Part)
    Q_FLAG(Parts)

    using ui::TComponent::TComponent;

    TItems* Items() { return &items; }
    Parts GetSet() const { return set; }
    void SetSet(Parts p) { set = p; }
    TProbe* Link() const { return link; }
    // Logs the link with both names so tests can see when references are resolved relative to the
    // Loaded calls; it reads p's name, so it needs a real component.
    void SetLink(TProbe* p)
    {
        link = p;
        gLog << QStringLiteral("link %1 -> %2").arg(Name(), p->Name());
    }
    int Refuse() const { return 0; }
    // Always throws; the reader is expected to report this message with "Error reading
    // Probe1.Refuse: " in front of it.
    void SetRefuse(int) { throw rtl::Exception(QStringLiteral("Not enough timers available")); }
    void Loaded() override { gLog << QStringLiteral("loaded %1").arg(Name()); }
    // Records the parent's name; in readsPropertiesOfEveryKind, Probe2 is nested in Probe1, so its
    // parent is Probe1 while its owner is still the root.
    void SetParentComponent(TComponent* parent) override { parentName = parent->Name(); }

    int number = 0;
    QString text;
    bool flag = false;
    Kind choice = kOne;
    Parts set;
    TProbe* link = nullptr;
    ui::TMethod onPing;
    QString parentName;
    // Held by value, and Items hands out its address, so the Items property is read-only: a
    // description fills it but never replaces it.
    TItems items;
};

// Root under test; the reader sets Probe1 through its MEMBER property when it reads a child
// component with that name.
class TRootA : public ui::TComponent {
    Q_OBJECT
    Q_PROPERTY(TProbe* Probe1 MEMBER Probe1)

public:
    using ui::TComponent::TComponent;
    // Removes the root from the reader's registry before destroying its components; after this,
    // waitingReferenceDiesWithItsRoot finds no references left waiting for it.
    ~TRootA() override
    {
        ui::Reader::ForgetRoot(this);
        DestroyComponents();
    }
    // Handler found by name: "OnPing = probe1ping" binds here even though the case differs, and
    // the test checks the stored name is "Probe1Ping".
    Q_INVOKABLE void Probe1Ping(QObject* sender, int value)
    {
        gLog << QStringLiteral("ping %1 %2").arg(sender->objectName()).arg(value);
    }
    void Loaded() override { gLog << QStringLiteral("loaded %1").arg(Name()); }

    TProbe* Probe1 = nullptr;
};

// A distinct root class: it serves as the second root and as the class a description wrongly
// names.
class TRootB : public TRootA {
    Q_OBJECT

public:
    using TRootA::TRootA;
};

}  // namespace

class ReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Only TProbe is registered, so "TWidget" in a description fails with "Class TWidget not
        // found"; roots are passed in as objects and need no registration.
        ui::RegisterClass<TProbe>();
    }

    void init() { gLog.clear(); }

    void readsPropertiesOfEveryKind()
    {
        TRootA root;
        // Covers a "#" comment line, escaped quotes in a string, a flag set in brackets, a
        // lowercase handler name, and Probe2 nested inside Probe1.
        ui::Reader::ReadRootText(&root, "\n"
            "            # a comment\n"
            "            RootA: TRootA {\n"
            "                Probe1: TProbe {\n"
            "                    Number = -42  Text = \"Дата \\\"испытания\\\"\"  Flag = true\n"
            "                    Choice = kTwo  Set = [pA, pC]\n"
            "                    OnPing = probe1ping\n"
            "                    Probe2: TProbe { Number = 7 }\n"
            "                }\n"
            "            }\n", QString());
        QVERIFY(root.Probe1);
        QCOMPARE(root.Probe1->number, -42);
        QCOMPARE(root.Probe1->text, QStringLiteral("Дата \"испытания\""));
        QVERIFY(root.Probe1->flag);
        QCOMPARE(root.Probe1->choice, TProbe::kTwo);
        QCOMPARE(int(root.Probe1->set), int(TProbe::pA | TProbe::pC));
        // Asked for as "PROBE2", so component lookup ignores case; Probe2 is owned by the root
        // even though it is nested in Probe1.
        auto* probe2 = static_cast<TProbe*>(root.FindComponent(QStringLiteral("PROBE2")));
        QVERIFY(probe2);
        QCOMPARE(probe2->Owner(), &root);
        QCOMPARE(probe2->parentName, QStringLiteral("Probe1"));
        QCOMPARE(root.Probe1->onPing.Name(), QByteArray("Probe1Ping"));
        // Calling the stored handler reaches the root's Probe1Ping with Probe1 as sender and 5 as
        // value.
        root.Probe1->onPing(static_cast<QObject*>(root.Probe1), 5);
        QCOMPARE(gLog.last(), QStringLiteral("ping Probe1 5"));
    }

    // A collection's items are property blocks; what a block leaves out keeps its default.
    void readsCollectionItems()
    {
        TRootA root;
        ui::Reader::ReadRootText(&root, "RootA: TRootA { Probe1: TProbe {\n"
                                        "    Items = [\n"
                                        "        { Label = \"один\"  Size = 103  Align = sRight },\n"
                                        "        { Label = \"два\" },\n"
                                        "    ]\n"
                                        "} }", QString());
        const QList<TItem*>& items = root.Probe1->items.items;
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->label, QStringLiteral("один"));
        QCOMPARE(items[0]->size, 103);
        QCOMPARE(items[0]->align, TItem::sRight);
        QCOMPARE(items[1]->label, QStringLiteral("два"));
        // The second block set only Label, so Size stays -1 and Align stays sLeft.
        QCOMPARE(items[1]->size, -1);
        QCOMPARE(items[1]->align, TItem::sLeft);
    }

    // Components are told they are loaded in creation order, the root last, after the
    // references within the root are resolved.
    void loadedFollowsCreationOrderAfterLocalReferences()
    {
        TRootA root;
        ui::Reader::ReadRootText(&root, "\n"
            "            RootA: TRootA {\n"
            "                Probe1: TProbe { Link = Probe3 }\n"
            "                Probe2: TProbe { }\n"
            "                Probe3: TProbe { }\n"
            "            }\n", QString());
        // Probe1 links forward to Probe3, which is created later, so the link is resolved before
        // any Loaded call; then each component is logged in creation order, with the root last.
        QCOMPARE(gLog, QStringList({"link Probe1 -> Probe3", "loaded Probe1", "loaded Probe2",
                                    "loaded Probe3", "loaded RootA"}));
    }

    // A reference to a root not read yet waits; it is resolved, ignoring case, as soon as
    // that root has been read and before that root's components are told they are loaded.
    void referenceWaitsForItsRoot()
    {
        TRootA first;
        // A reference qualified by another root's name; no root named SECOND exists yet, so the
        // link stays null and is counted as waiting.
        ui::Reader::ReadRootText(&first, "First: TRootA { Probe1: TProbe { Link = SECOND.probe9 } }", QString());
        QVERIFY(!first.Probe1->link);
        QCOMPARE(ui::Reader::WaitingReferenceCount(), 1);
        // Cleared so that only the entries produced by reading the second root remain.
        gLog.clear();

        TRootB second;
        ui::Reader::ReadRootText(&second, "Second: TRootB { Probe9: TProbe { } }", QString());
        QVERIFY(first.Probe1->link);
        QCOMPARE(first.Probe1->link->Name(), QStringLiteral("Probe9"));
        // Only the second root's components get Loaded here; the first root's components are not
        // told again.
        QCOMPARE(gLog, QStringList({"link Probe1 -> Probe9", "loaded Probe9", "loaded Second"}));
        QCOMPARE(ui::Reader::WaitingReferenceCount(), 0);
    }

    void waitingReferenceDiesWithItsRoot()
    {
        {
            TRootA first;
            ui::Reader::ReadRootText(&first, "First: TRootA { Probe1: TProbe { Link = Later.Probe1 } }", QString());
            QCOMPARE(ui::Reader::WaitingReferenceCount(), 1);
        }
        // Destroying the first root also dropped the reference that was still waiting for "Later".
        QCOMPARE(ui::Reader::WaitingReferenceCount(), 0);
    }

    void unreadableDescriptions_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("error in a setter") << QByteArray("RootA: TRootA { Probe1: TProbe { Refuse = 1 } }")
            << "Error reading Probe1.Refuse: Not enough timers available";
        QTest::newRow("unknown property") << QByteArray("RootA: TRootA { Probe1: TProbe { Colour = 1 } }")
            << "Error reading Probe1.Colour: Property Colour does not exist";
        QTest::newRow("unknown enum key") << QByteArray("RootA: TRootA { Probe1: TProbe { Choice = kThree } }")
            << "Error reading Probe1.Choice: Invalid property value";
        QTest::newRow("text for a number") << QByteArray("RootA: TRootA { Probe1: TProbe { Number = \"x\" } }")
            << "Error reading Probe1.Number: Invalid property value";
        QTest::newRow("missing handler") << QByteArray("RootA: TRootA { Probe1: TProbe { OnPing = Nothing } }")
            << "Error reading Probe1.OnPing: Handler Nothing not found in RootA";
        QTest::newRow("unknown property of an item")
            << QByteArray("RootA: TRootA { Probe1: TProbe { Items = [{ Colour = 1 }] } }")
            << "Error reading Probe1.Items: Property Colour does not exist";
        QTest::newRow("plain values for a collection") << QByteArray("RootA: TRootA { Probe1: TProbe { Items = [1, 2] } }")
            << "Error reading Probe1.Items: Invalid property value";
        QTest::newRow("a block for a number") << QByteArray("RootA: TRootA { Probe1: TProbe { Number = { Size = 1 } } }")
            << "Error reading Probe1.Number: Invalid property value";
        // A class that is not registered is reported without a "component.property" prefix.
        QTest::newRow("unknown class") << QByteArray("RootA: TRootA { Probe1: TWidget { } }")
            << "Class TWidget not found";
        // A missing local reference uses a different message, naming the value and then the
        // property.
        QTest::newRow("missing local component") << QByteArray("RootA: TRootA { Probe1: TProbe { Link = Probe7 } }")
            << "Invalid property value Probe7 of Probe1.Link";
        // The root class named in the text must match the class of the root object passed in.
        QTest::newRow("wrong root class") << QByteArray("RootA: TRootB { }")
            << "The description of TRootA names class TRootB";
        QTest::newRow("unterminated") << QByteArray("RootA: TRootA { Probe1: TProbe { Text = \"abc }")
            << "TRootA, line 1: unterminated string";
    }

    void unreadableDescriptions()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        TRootA root;
        try {
            ui::Reader::ReadRootText(&root, text, QString());
            QFAIL("the description was read");
        } catch (const rtl::Exception& e) {
            QCOMPARE(e.Message(), message);
        }
        // After a failed read, the root is not left registered under its name.
        QCOMPARE(ui::Reader::FindRoot(QStringLiteral("RootA")), nullptr);
    }
};

QTEST_MAIN(ReaderTest)
#include "tst_reader.moc"
