/*
 * Declares the data module that holds the program's database connection and ten table cursors,
 * each paired with a data source. Each pointer starts as null and is exposed as a property of the
 * same name. Other code reaches these objects through the global DataModule2, as the main window
 * does with ADOConnection1, ADOTable3 and ADOTable4.
 */
#pragma once

#include "db/ADO.h"
#include "ui/DataModule.h"

// The data module: the connection to "ovast 2 ver.mdb", its ten table cursors and their
// data sources. Everything it does is in its description.
class TDataModule2 : public ui::TDataModule {
    Q_OBJECT
    Q_CLASSINFO("Description", ":/Unit2.form")
    Q_PROPERTY(db::TADOConnection* ADOConnection1 MEMBER ADOConnection1)
    Q_PROPERTY(db::TADOTable* ADOTable1 MEMBER ADOTable1)
    Q_PROPERTY(db::TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(db::TADOTable* ADOTable2 MEMBER ADOTable2)
    Q_PROPERTY(db::TDataSource* DataSource2 MEMBER DataSource2)
    Q_PROPERTY(db::TADOTable* ADOTable3 MEMBER ADOTable3)
    Q_PROPERTY(db::TDataSource* DataSource3 MEMBER DataSource3)
    Q_PROPERTY(db::TADOTable* ADOTable4 MEMBER ADOTable4)
    Q_PROPERTY(db::TDataSource* DataSource4 MEMBER DataSource4)
    Q_PROPERTY(db::TADOTable* ADOTable5 MEMBER ADOTable5)
    Q_PROPERTY(db::TDataSource* DataSource5 MEMBER DataSource5)
    Q_PROPERTY(db::TADOTable* ADOTable6 MEMBER ADOTable6)
    Q_PROPERTY(db::TDataSource* DataSource6 MEMBER DataSource6)
    Q_PROPERTY(db::TADOTable* ADOTable7 MEMBER ADOTable7)
    Q_PROPERTY(db::TDataSource* DataSource7 MEMBER DataSource7)
    Q_PROPERTY(db::TADOTable* ADOTable8 MEMBER ADOTable8)
    Q_PROPERTY(db::TDataSource* DataSource8 MEMBER DataSource8)
    Q_PROPERTY(db::TADOTable* ADOTable9 MEMBER ADOTable9)
    Q_PROPERTY(db::TDataSource* DataSource9 MEMBER DataSource9)
    Q_PROPERTY(db::TADOTable* ADOTable10 MEMBER ADOTable10)
    Q_PROPERTY(db::TDataSource* DataSource10 MEMBER DataSource10)

public:
    using ui::TDataModule::TDataModule;

    // The connection supplies the other windows with the database path, the read-only flag and the
    // damage message.
    db::TADOConnection* ADOConnection1 = nullptr;
    db::TADOTable* ADOTable1 = nullptr;
    db::TDataSource* DataSource1 = nullptr;
    db::TADOTable* ADOTable2 = nullptr;
    db::TDataSource* DataSource2 = nullptr;
    // ADOTable3 and ADOTable4 are the cursors that the main window checks for changes by another
    // program before it makes a report.
    db::TADOTable* ADOTable3 = nullptr;
    db::TDataSource* DataSource3 = nullptr;
    db::TADOTable* ADOTable4 = nullptr;
    db::TDataSource* DataSource4 = nullptr;
    db::TADOTable* ADOTable5 = nullptr;
    db::TDataSource* DataSource5 = nullptr;
    db::TADOTable* ADOTable6 = nullptr;
    db::TDataSource* DataSource6 = nullptr;
    db::TADOTable* ADOTable7 = nullptr;
    db::TDataSource* DataSource7 = nullptr;
    db::TADOTable* ADOTable8 = nullptr;
    db::TDataSource* DataSource8 = nullptr;
    db::TADOTable* ADOTable9 = nullptr;
    db::TDataSource* DataSource9 = nullptr;
    db::TADOTable* ADOTable10 = nullptr;
    db::TDataSource* DataSource10 = nullptr;
};

extern TDataModule2* DataModule2;
