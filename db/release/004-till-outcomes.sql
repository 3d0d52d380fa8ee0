-- The tills' reports and the release desk's steering of a rollout under way.
--
-- resultados_caixas: one row per visit of a till that consulted the gate, updated, reverted,
-- recovered an update cut short or installed; written by the launcher after the suite's programs
-- have started (or at a later visit, from the till's queue, when the database was out of reach).
-- The launcher only ever adds rows: its account needs INSERT here and nothing else
--   GRANT INSERT ON resultados_caixas TO <the launcher's account>;
-- The desk reads them (SELECT).
--
-- The columns of versoes that the desk steers with; the gate reads none of them (a halt is a
-- cancellation for the gate, "cancelado" set):
--   suspensa        the cancellation is a halt, by hand or by the failure threshold
--   suspensa_motivo why it was halted
--   limite_falhas   the share (0 to 1) of reverted or failed reports that halts the version
--   minimo_relatos  the reports that must be in before that share counts
--   relatos_desde   the reports that count are those since this moment (the last resume)
--
-- An existing release database: this file once, with the launchers running; applied again it
-- changes nothing. On MySQL drop "IF NOT EXISTS".

CREATE TABLE IF NOT EXISTS resultados_caixas (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  -- the database server's clock at the end of the visit
  quando DATETIME NOT NULL,
  -- the machine's fingerprint; empty when the till could not read it
  pc_id VARCHAR(32) NOT NULL,
  -- the shop's CNPJ, digits only, where the till knows it
  cnpj VARCHAR(14) NULL,
  programa INT NOT NULL,
  canal VARCHAR(100) NOT NULL,
  -- the version installed before and after the visit, and the one it tried to take
  versao_antes DOUBLE NOT NULL,
  versao_depois DOUBLE NOT NULL,
  versao_alvo DOUBLE NOT NULL,
  -- atualizada, atual, aguardando, cota, cancelada, agendada, fixada, sem_verificacao,
  -- revertida, falhou, recuperada, instalada, instalacao_falhou
  resultado VARCHAR(20) NOT NULL,
  -- the step that failed (substituicao, download, extracao, atualizacao, instalacao, ...)
  etapa VARCHAR(40) NULL,
  -- the till's log line that says why
  motivo VARCHAR(1000) NULL,
  duracao_ms BIGINT NOT NULL,
  versao_launcher VARCHAR(40) NOT NULL,
  -- a machine's page; each machine's last report of a program code (the fleet); a version's
  -- reports (the failure threshold, the failures of a period)
  KEY resultados_maquina (pc_id, quando),
  KEY resultados_programa_maquina (programa, pc_id, id),
  KEY resultados_versao (programa, versao_alvo, quando),
  KEY resultados_quando (quando)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE versoes
  ADD COLUMN IF NOT EXISTS suspensa BOOLEAN NOT NULL DEFAULT FALSE,
  ADD COLUMN IF NOT EXISTS suspensa_motivo VARCHAR(500) NULL,
  ADD COLUMN IF NOT EXISTS limite_falhas DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS minimo_relatos INT NULL,
  ADD COLUMN IF NOT EXISTS relatos_desde DATETIME NULL;
