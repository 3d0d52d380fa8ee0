-- The release desk's audit (rizuviva_release): one row per change the desk made to the release
-- tables (a version published or cancelled, a shop pinned or let go), written in the same
-- transaction as the change itself, with who confirmed it and from where. The launcher never
-- reads it. "quando" is the database server's clock.
--
-- The desk's account needs INSERT and SELECT here and no UPDATE or DELETE: an audit that the
-- audited can rewrite is none.
CREATE TABLE IF NOT EXISTS auditoria_publicacao (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  quando DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  quem VARCHAR(100) NOT NULL,
  origem VARCHAR(100) NOT NULL,
  acao VARCHAR(20) NOT NULL,
  programa INT NULL,
  versao DOUBLE NULL,
  cnpj VARCHAR(14) NULL,
  detalhe VARCHAR(1000) NULL,
  KEY auditoria_quando (quando)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
