-- The daily quota exact on a cluster of several writable servers (Galera) as on one server.
--
-- A machine registers in one transaction that first takes its version's turn: it writes the
-- version's row (registros + 1, and a token of its own in vez), then counts the day's
-- registrations and adds its own. On one server the row's lock lets one registration through at a
-- time; on a Galera cluster two registrations on different nodes both write the row, and the one
-- that commits second fails its certification and is run again. The registration is added only
-- while the version's row still holds the transaction's own token, and looked for after the
-- commit: a Galera node can undo a transaction that lost a conflict while the statement under way
-- still completes without an error, and what the launcher sent after it would otherwise be
-- committed on its own. Without these columns the launcher falls back to a named lock of the
-- server, which holds on one server only.
--
-- An existing release database (one made by 001-tables.sql or older): this file once, with the
-- launchers still running. Applying it again changes nothing. On MySQL drop "IF NOT EXISTS".
-- The launcher's account then needs, besides SELECT on the three tables and INSERT on
-- versoes_clientes:
--   GRANT UPDATE (registros, vez) ON versoes TO <the launcher's account>;

ALTER TABLE versoes
  -- how many machines registered for the version, all days together
  ADD COLUMN IF NOT EXISTS registros BIGINT NOT NULL DEFAULT 0,
  -- the token of the registration that took the version's turn last
  ADD COLUMN IF NOT EXISTS vez BIGINT NOT NULL DEFAULT 0;

-- The registration writes one version's row: without this index the update would lock every row
-- it reads on the way.
CREATE INDEX IF NOT EXISTS versoes_programa_versao ON versoes (programa, versao);

-- The day's count reads the registrations of one version and day through this index.
CREATE INDEX IF NOT EXISTS versoes_clientes_dia ON versoes_clientes (prog_id, versao, data);
