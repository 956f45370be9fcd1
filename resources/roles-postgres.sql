-- Права ролей OVAST на сервере PostgreSQL: испытатель вносит данные, наблюдатель только смотрит.
-- Роли создаются заранее:  sudo -u postgres createuser --pwprompt ИМЯ
-- Таблицы уже должны быть в базе (schema-postgres.sql или ovast-pgcopy) и принадлежать
-- администратору. Выполнить от его имени:
--   sudo -u postgres psql -1 -v ON_ERROR_STOP=1 -v tester=ИСПЫТАТЕЛЬ -v viewer=НАБЛЮДАТЕЛЬ \
--       -d ИМЯ_БАЗЫ -f /usr/share/ovast/roles-postgres.sql

-- Остальные роли сервера в таблицы лаборатории не заглядывают.
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO :"tester", :"viewer";

-- Испытатель добавляет, изменяет и удаляет записи лаборатории и журнала; протоколы в архив и
-- строки истории изменений он только добавляет.
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO :"tester";
GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO :"tester";
REVOKE UPDATE, DELETE, TRUNCATE ON "Протоколы журнала", "Архив протоколов партий", "История изменений" FROM :"tester";

-- Наблюдатель только читает: программа сама открывает для него базу только для чтения.
GRANT SELECT ON ALL TABLES IN SCHEMA public TO :"viewer";
