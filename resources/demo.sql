-- The demo database "ovast 2 ver.mdb" of OVAST: customers, kinds of protective equipment with
-- their test parameters, ignition thresholds and leakage currents, conclusions, testers and
-- a few test records. Build it with:  sqlite3 "ovast 2 ver.mdb" < demo.sql
--
-- Test values and periodicities follow the regulation for tests of protective equipment used
-- in electrical installations. Periodicity is in days.

BEGIN;

CREATE TABLE "Организация" (
    "Код"         INTEGER PRIMARY KEY AUTOINCREMENT,
    "Организация" VARCHAR(255)
);

-- "Организация" of a kind is the value its test records carry in "дата"."Средство".
CREATE TABLE "защитное средство" (
    "Код"         INTEGER PRIMARY KEY AUTOINCREMENT,
    "Средство"    VARCHAR(255),
    "Организация" VARCHAR(255)
);

CREATE TABLE "дата" (
    "Код"         INTEGER PRIMARY KEY AUTOINCREMENT,
    "Средство"    VARCHAR(255),
    "№"           VARCHAR(50),
    "колличество" INTEGER,
    "дата"        DATE
);

CREATE TABLE "Токи и напряжения" (
    "Код"                    INTEGER PRIMARY KEY AUTOINCREMENT,
    "Средство"               VARCHAR(255),
    "изолирующая часть"      VARCHAR(50),
    "время"                  VARCHAR(20),
    "Рабочая часть"          VARCHAR(50),
    "время 2"                VARCHAR(20),
    "Специальные требования" VARCHAR(255),
    "Переодичность"          INTEGER
);

CREATE TABLE "заключение" (
    "Код"        INTEGER PRIMARY KEY AUTOINCREMENT,
    "Заключение" VARCHAR(255)
);

CREATE TABLE "Испытание провел" (
    "Код" INTEGER PRIMARY KEY AUTOINCREMENT,
    "ФИО" VARCHAR(100)
);

CREATE TABLE "Порогток" (
    "Код"            INTEGER PRIMARY KEY AUTOINCREMENT,
    "Средство"       VARCHAR(255),
    "Порог ажигания" VARCHAR(50)
);

CREATE TABLE "Ток" (
    "Код"                      INTEGER PRIMARY KEY AUTOINCREMENT,
    "Средство"                 VARCHAR(255),
    "Ток утечки через изделие" VARCHAR(50)
);

CREATE INDEX "дата по средству" ON "дата" ("Средство");
CREATE INDEX "параметры по средству" ON "Токи и напряжения" ("Средство");
CREATE INDEX "пороги по средству" ON "Порогток" ("Средство");
CREATE INDEX "токи по средству" ON "Ток" ("Средство");

INSERT INTO "Организация" ("Организация") VALUES
    ('ООО «Энергосервис»'),
    ('АО «Горэлектросеть»'),
    ('МУП «Водоканал»'),
    ('ПАО «Северный машиностроительный завод»'),
    ('ООО «СтройМонтаж-2»'),
    ('ГБУЗ «Городская больница № 3»'),
    ('ИП Кузнецов А. В.');

INSERT INTO "защитное средство" ("Средство", "Организация") VALUES
    ('Перчатки диэлектрические', 'Перчатки диэлектрические'),
    ('Галоши диэлектрические', 'Галоши диэлектрические'),
    ('Боты диэлектрические', 'Боты диэлектрические'),
    ('Штанга изолирующая до 1 кВ', 'Штанга изолирующая до 1 кВ'),
    ('Клещи изолирующие до 1 кВ', 'Клещи изолирующие до 1 кВ'),
    ('Указатель напряжения до 1000 В двухполюсный', 'Указатель напряжения до 1000 В двухполюсный'),
    ('Указатель напряжения до 1000 В однополюсный', 'Указатель напряжения до 1000 В однополюсный'),
    ('Указатель напряжения выше 1000 В', 'Указатель напряжения выше 1000 В'),
    ('Инструмент с изолирующими рукоятками', 'Инструмент с изолирующими рукоятками'),
    ('Накладки изолирующие', 'Накладки изолирующие');

INSERT INTO "Токи и напряжения"
    ("Средство", "изолирующая часть", "время", "Рабочая часть", "время 2", "Специальные требования", "Переодичность")
VALUES
    ('Перчатки диэлектрические', '6 кВ', '1 мин', NULL, NULL,
     'Перед испытанием проверить на проколы; ток утечки не более 6 мА', 180),
    ('Галоши диэлектрические', '3,5 кВ', '1 мин', NULL, NULL,
     'Ток утечки не более 2 мА', 365),
    ('Боты диэлектрические', '15 кВ', '1 мин', NULL, NULL,
     'Ток утечки не более 7,5 мА', 1095),
    ('Штанга изолирующая до 1 кВ', '2 кВ', '5 мин', NULL, NULL,
     'Испытывается изолирующая часть', 730),
    ('Клещи изолирующие до 1 кВ', '2 кВ', '5 мин', NULL, NULL,
     'Испытывается изолирующая часть', 730),
    ('Указатель напряжения до 1000 В двухполюсный', NULL, NULL, '1,1 Uраб. наиб.', '1 мин',
     'Ток через указатель не более 10 мА; порог индикации не более 90 В (50 В для новых)', 365),
    ('Указатель напряжения до 1000 В однополюсный', NULL, NULL, '1,1 Uраб. наиб.', '1 мин',
     'Ток через указатель не более 0,6 мА; порог индикации не более 90 В (50 В для новых)', 365),
    ('Указатель напряжения выше 1000 В', NULL, NULL, NULL, NULL,
     'Напряжение индикации не более 25 % номинального', 365),
    ('Инструмент с изолирующими рукоятками', '2 кВ', '1 мин', NULL, NULL,
     'Перед испытанием осмотреть рукоятки на трещины и сколы', 365),
    ('Накладки изолирующие', NULL, NULL, NULL, NULL,
     'Осмотр перед каждым применением', 730);

INSERT INTO "Порогток" ("Средство", "Порог ажигания") VALUES
    ('Перчатки диэлектрические', 'не нормируется'),
    ('Галоши диэлектрические', 'не нормируется'),
    ('Боты диэлектрические', 'не нормируется'),
    ('Штанга изолирующая до 1 кВ', 'не нормируется'),
    ('Клещи изолирующие до 1 кВ', 'не нормируется'),
    ('Указатель напряжения до 1000 В двухполюсный', 'не более 90 В'),
    ('Указатель напряжения до 1000 В двухполюсный', 'не более 50 В'),
    ('Указатель напряжения до 1000 В однополюсный', 'не более 90 В'),
    ('Указатель напряжения до 1000 В однополюсный', 'не более 50 В'),
    ('Указатель напряжения выше 1000 В', 'не более 1,5 кВ (Uном 6 кВ)'),
    ('Указатель напряжения выше 1000 В', 'не более 2,5 кВ (Uном 10 кВ)'),
    ('Инструмент с изолирующими рукоятками', 'не нормируется'),
    ('Накладки изолирующие', 'не нормируется');

INSERT INTO "Ток" ("Средство", "Ток утечки через изделие") VALUES
    ('Перчатки диэлектрические', 'не более 6 мА'),
    ('Галоши диэлектрические', 'не более 2 мА'),
    ('Боты диэлектрические', 'не более 7,5 мА'),
    ('Штанга изолирующая до 1 кВ', 'не нормируется'),
    ('Клещи изолирующие до 1 кВ', 'не нормируется'),
    ('Указатель напряжения до 1000 В двухполюсный', 'не более 10 мА'),
    ('Указатель напряжения до 1000 В однополюсный', 'не более 0,6 мА'),
    ('Указатель напряжения выше 1000 В', 'не нормируется'),
    ('Инструмент с изолирующими рукоятками', 'не нормируется'),
    ('Накладки изолирующие', 'не нормируется');

INSERT INTO "заключение" ("Заключение") VALUES
    ('Годно к эксплуатации'),
    ('Не годно, изъять из эксплуатации'),
    ('Годно к эксплуатации после повторной маркировки'),
    ('Не годно: механические повреждения изолирующей части');

INSERT INTO "Испытание провел" ("ФИО") VALUES
    ('Сидоренко Павел Игоревич'),
    ('Малахова Ирина Сергеевна'),
    ('Тарасов Дмитрий Олегович'),
    ('Ёлкин Вадим Петрович');

INSERT INTO "дата" ("Средство", "№", "колличество", "дата") VALUES
    ('Перчатки диэлектрические', '1', 12, '2025-01-15'),
    ('Перчатки диэлектрические', '2', 8, '2025-03-04'),
    ('Перчатки диэлектрические', '3', 20, '2025-06-19'),
    ('Галоши диэлектрические', '4', 6, '2025-02-11'),
    ('Боты диэлектрические', '5', 4, '2025-02-11'),
    ('Штанга изолирующая до 1 кВ', '6', 2, '2025-04-22'),
    ('Указатель напряжения до 1000 В двухполюсный', '7', 5, '2025-05-30'),
    ('Указатель напряжения выше 1000 В', '8', 3, '2025-07-08'),
    ('Инструмент с изолирующими рукоятками', '9', 15, '2025-09-17');

-- The test journal: the program makes this table itself when a database has none; here it
-- comes with a few hundred tests of forty items over the past years, counted back from the
-- day the database is made, so that the journal and the list of items due show at once.
CREATE TABLE "Журнал" (
    "Код"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "Дата испытания"            TEXT NOT NULL,
    "Заказчик"                  TEXT,
    "Средство"                  TEXT,
    "№"                         TEXT,
    "Количество"                TEXT,
    "Изолирующая часть"         TEXT,
    "Время изолирующей части"   TEXT,
    "Рабочая часть"             TEXT,
    "Время рабочей части"       TEXT,
    "Порог зажигания"           TEXT,
    "Ток утечки"                TEXT,
    "Специальные требования"    TEXT,
    "Заключение"                TEXT,
    "Испытание провел"          TEXT,
    "Брак"                      INTEGER NOT NULL DEFAULT 0,
    "Дата следующего испытания" TEXT,
    "Файл протокола"            TEXT,
    "Записано"                  TEXT NOT NULL,
    "Причина аннулирования"     TEXT,
    "День"                      TEXT,
    "Номер протокола"           TEXT,
    "Протокол партии"           TEXT
);
CREATE INDEX "журнал по дню" ON "Журнал" (coalesce("День", "Дата испытания"), "Код");
CREATE INDEX "журнал по заказчику и дню" ON "Журнал" ("Заказчик", coalesce("День", "Дата испытания"), "Код");
CREATE INDEX "журнал по средству и дню" ON "Журнал" ("Средство", coalesce("День", "Дата испытания"), "Код");
CREATE INDEX "журнал по номеру и дню" ON "Журнал" ("№", coalesce("День", "Дата испытания"), "Код");
CREATE INDEX "журнал по изделию" ON "Журнал" ("Заказчик", "Средство", "№", "Дата испытания", "Код");
CREATE INDEX "журнал по номеру протокола" ON "Журнал" ("Номер протокола");
CREATE INDEX "журнал по протоколу партии" ON "Журнал" ("Протокол партии");

-- Kept by the program beside the journal: each item's latest valid test, and the changes to
-- the journal it has not taken in yet, which the triggers note for whatever program writes.
-- The rows below are taken in when the program first reads the journal.
CREATE TABLE "Сроки испытаний" (
    "Изделие"                   TEXT PRIMARY KEY,
    "Код"                       INTEGER NOT NULL,
    "Заказчик"                  TEXT,
    "Средство"                  TEXT,
    "№"                         TEXT,
    "Дата испытания"            TEXT,
    "Брак"                      INTEGER NOT NULL DEFAULT 0,
    "Дата следующего испытания" TEXT,
    "Порядок"                   INTEGER NOT NULL
);
CREATE INDEX "сроки по порядку" ON "Сроки испытаний" ("Порядок", "Код");
CREATE INDEX "сроки по заказчику" ON "Сроки испытаний" ("Заказчик", "Порядок", "Код");

CREATE TABLE "Изменения журнала" (
    "Номер"    INTEGER PRIMARY KEY AUTOINCREMENT,
    "Код"      INTEGER,
    "Заказчик" TEXT,
    "Средство" TEXT,
    "№"        TEXT
);
CREATE TRIGGER "журнал: запись добавлена" AFTER INSERT ON "Журнал" BEGIN INSERT INTO "Изменения журнала" ("Код", "Заказчик", "Средство", "№") VALUES (new."Код", NULL, NULL, NULL); END;
CREATE TRIGGER "журнал: запись изменена" AFTER UPDATE OF "Код", "Дата испытания", "Заказчик", "Средство", "№", "Брак", "Дата следующего испытания", "Причина аннулирования" ON "Журнал" BEGIN INSERT INTO "Изменения журнала" ("Код", "Заказчик", "Средство", "№") VALUES (new."Код", old."Заказчик", old."Средство", old."№"); END;
CREATE TRIGGER "журнал: запись удалена" AFTER DELETE ON "Журнал" BEGIN INSERT INTO "Изменения журнала" ("Код", "Заказчик", "Средство", "№") VALUES (old."Код", old."Заказчик", old."Средство", old."№"); END;

-- Item i belongs to customer i mod 7 and is of kind 3i mod 10; its last test lies a different
-- number of days back for each item: every fifth is overdue, every fifth due within a month.
-- Every ninth item failed its last test.
INSERT INTO "Журнал" ("Дата испытания", "Заказчик", "Средство", "№", "Количество", "Изолирующая часть",
    "Время изолирующей части", "Рабочая часть", "Время рабочей части", "Порог зажигания", "Ток утечки",
    "Специальные требования", "Заключение", "Испытание провел", "Брак", "Дата следующего испытания",
    "Записано")
WITH RECURSIVE
    items(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM items WHERE i < 39),
    customers AS (SELECT "Организация" AS name, row_number() OVER (ORDER BY "Код") - 1 AS n FROM "Организация"),
    kinds AS (SELECT *, row_number() OVER (ORDER BY "Код") - 1 AS n FROM "Токи и напряжения"),
    testers AS (SELECT "ФИО" AS name, row_number() OVER (ORDER BY "Код") - 1 AS n FROM "Испытание провел"),
    item AS (SELECT i, c.name AS customer, k.*,
                 CASE i % 5 WHEN 0 THEN k."Переодичность" + 3 + (i * 7) % 50
                            WHEN 1 THEN k."Переодичность" - 3 - (i * 3) % 25
                            ELSE (i * 37) % k."Переодичность" END AS back
             FROM items JOIN customers c ON c.n = i % 7 JOIN kinds k ON k.n = (i * 3) % 10),
    tests(i, k, d) AS (
        SELECT i, 0, date('now', '-' || back || ' days') FROM item
        UNION ALL
        SELECT t.i, t.k + 1, date(t.d, '-' || it."Переодичность" || ' days')
        FROM tests t JOIN item it ON it.i = t.i WHERE t.d > '2016-06-30')
SELECT t.d, it.customer, it."Средство", CAST(100 + it.i AS TEXT), CAST(1 + (it.i * 7 + t.k) % 12 AS TEXT),
    it."изолирующая часть", it."время", it."Рабочая часть", it."время 2",
    (SELECT min("Порог ажигания") FROM "Порогток" p WHERE p."Средство" = it."Средство"),
    (SELECT min("Ток утечки через изделие") FROM "Ток" c WHERE c."Средство" = it."Средство"),
    it."Специальные требования",
    CASE WHEN t.k = 0 AND it.i % 9 = 4 THEN 'Не годно, изъять из эксплуатации' ELSE 'Годно к эксплуатации' END,
    (SELECT name FROM testers WHERE n = (it.i + t.k) % 4),
    t.k = 0 AND it.i % 9 = 4,
    CASE WHEN t.k = 0 AND it.i % 9 = 4 THEN NULL ELSE date(t.d, '+' || it."Переодичность" || ' days') END,
    t.d || 'T10:30:00'
FROM tests t JOIN item it ON it.i = t.i
ORDER BY t.d, it.i;

UPDATE "Журнал" SET "Причина аннулирования" = 'Ошибка в номере изделия, испытание записано повторно'
WHERE "Код" IN (SELECT "Код" FROM "Журнал" ORDER BY "Код" LIMIT 2 OFFSET 40);

-- Each report took the next protocol number of its test's year.
UPDATE "Журнал" SET "Номер протокола" = (
    SELECT n || '/' || y FROM (SELECT "Код" AS c, substr("Дата испытания", 1, 4) AS y,
                                      row_number() OVER (PARTITION BY substr("Дата испытания", 1, 4)
                                                         ORDER BY "Код") AS n FROM "Журнал")
    WHERE c = "Журнал"."Код");
CREATE TABLE "Номера протоколов" (
    "Год"       INTEGER PRIMARY KEY AUTOINCREMENT,
    "Последний" INTEGER NOT NULL
);
INSERT INTO "Номера протоколов" ("Год", "Последний")
SELECT CAST(substr("Дата испытания", 1, 4) AS INTEGER), count(*) FROM "Журнал" GROUP BY 1;

COMMIT;
