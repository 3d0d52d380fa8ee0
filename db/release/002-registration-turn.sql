-- The daily quota exact on a cluster of several writable servers (Galera) as on one server.
--
-- A machine registers in one transaction that first writes its version's row (registros + 1),
-- then counts the day's registrations and adds its own. On one server the row's lock lets one
-- registration through at a time; on a Galera cluster two registrations on different nodes both
-- write the row, and the second to commit fails its certification and is run again. Without this
-- column the launcher falls back to a named lock, which holds on one server only.
--
-- An existing release database (one made by 001-tables.sql or older): this file once, with the
-- launchers still running. Applying it again changes nothing. On MySQL drop "IF NOT EXISTS".
-- The launcher's account then needs, besides SELECT on the three tables and INSERT on
-- versoes_clientes:
--   GRANT UPDATE (registros) ON versoes TO <the launcher's account>;

ALTER TABLE versoes ADD COLUMN IF NOT EXISTS
  -- how many machines registered for the version, all days together
  registros BIGINT NOT NULL DEFAULT 0;

-- The registration writes one version's row: without this index the update would lock every row
-- it reads on the way.
CREATE INDEX IF NOT EXISTS versoes_programa_versao ON versoes (programa, versao);

-- The day's count reads the registrations of one version and day through this index.
CREATE INDEX IF NOT EXISTS versoes_clientes_dia ON versoes_clientes (prog_id, versao, data);
