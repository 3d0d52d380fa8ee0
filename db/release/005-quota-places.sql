-- The daily quota on places: a cost that does not grow with the day or with the crowd.
--
-- With 002 every registration of a version takes the version's row and counts the day's
-- registrations while it holds it: registrations of one version go one at a time, and the count
-- grows with the day. Here the day's quota of a version is a set of places, slot 0 to
-- quantidade_dia - 1, each a row of versoes_vagas whose primary key no two registrations can
-- share, on one server as on every node of a Galera cluster. A registration names the place it
-- takes (versoes_clientes.vaga) and the trigger below takes it in the same statement, on the day
-- of the registration's own "data" (one NOW()): a place already taken is a duplicate key (1062),
-- and the launcher takes another free one; none free is the quota reached.
--
-- Old and new launchers on one version. The form a version's registrations use is its row's
-- cota_por_vagas, which the release desk sets when it publishes the version on a database that
-- has this file; a version published before keeps counting (false), and the launchers that know
-- places count for it as before. A launcher that does not know places registers without naming
-- one: on a version whose registrations take places the trigger takes the lowest free place for
-- it, or refuses the registration when none is free, so that such a launcher never overruns the
-- quota either (it gives up its check with the database's words instead of waiting its turn).
--
-- Freeing places: deleting a day's registrations of versoes_clientes (DELETE, as the vendor does
-- today) frees their places too, through the second trigger. TRUNCATE fires no trigger: after it
-- empty versoes_vagas as well.
--
-- An existing release database: after 002, this file once (the mariadb client: it changes the
-- delimiter), with the launchers still running; applying it again changes nothing. The triggers
-- run with the rights of the account that creates them, so the launcher's account needs besides
-- the grants of 001 and 002 only:
--   GRANT SELECT ON versoes_vagas TO <the launcher's account>;
-- and the release desk's account, which publishes the versions:
--   GRANT SELECT ON versoes_vagas TO <the desk's account>;
-- With binary logging on (MariaDB), creating a trigger needs SUPER or
-- log_bin_trust_function_creators = 1. On MySQL drop "IF NOT EXISTS" (the triggers' need
-- MySQL 8.0.29).
--
-- The column that tells the launchers and the desk that the places are there
-- (versoes.cota_por_vagas) comes last, after both triggers: a file that stops half way (a
-- trigger refused for want of a right) leaves a database that the launchers and the desk still
-- count registrations on, never one whose places no trigger takes.

ALTER TABLE versoes_clientes
  -- the place the registration took; NULL for a registration counted
  ADD COLUMN IF NOT EXISTS vaga INT NULL;

-- One row per place taken: a version's day holds at most quantidade_dia of them.
CREATE TABLE IF NOT EXISTS versoes_vagas (
  programa INT NOT NULL,
  versao DOUBLE NOT NULL,
  -- the database server's day of the registration
  dia DATE NOT NULL,
  -- 0 to quantidade_dia - 1
  vaga INT NOT NULL,
  PRIMARY KEY (programa, versao, dia, vaga)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DELIMITER //

CREATE TRIGGER IF NOT EXISTS versoes_clientes_vaga BEFORE INSERT ON versoes_clientes
FOR EACH ROW
BEGIN
  DECLARE por_vagas BOOLEAN DEFAULT FALSE;
  DECLARE cota INT DEFAULT 0;
  DECLARE livre INT DEFAULT 0;
  SELECT cota_por_vagas, quantidade_dia INTO por_vagas, cota FROM versoes
    WHERE programa = NEW.prog_id AND versao = NEW.versao ORDER BY id DESC LIMIT 1;
  -- A quota lowered during its day: the places taken before it count as well, and the day is
  -- full once it holds as many as the quota says now. Read through the primary key, bounded by
  -- the day's places.
  IF (NEW.vaga IS NOT NULL OR por_vagas) AND
     (SELECT COUNT(*) FROM versoes_vagas WHERE programa = NEW.prog_id AND versao = NEW.versao
        AND dia = DATE(NEW.data)) >= cota THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'cota do dia completa (versoes_vagas)';
  END IF;
  IF NEW.vaga IS NOT NULL THEN
    -- a launcher that knows places: a place taken is its duplicate key, and it takes another
    INSERT INTO versoes_vagas (programa, versao, dia, vaga)
      VALUES (NEW.prog_id, NEW.versao, DATE(NEW.data), NEW.vaga);
  ELSE
    IF por_vagas THEN
      -- a launcher that does not know places: the lowest place free from the first gap that its
      -- own view of the day shows, up from there past places taken since
      IF EXISTS (SELECT 1 FROM versoes_vagas WHERE programa = NEW.prog_id
                 AND versao = NEW.versao AND dia = DATE(NEW.data) AND vaga = 0) THEN
        SELECT MIN(tomada.vaga) + 1 INTO livre FROM versoes_vagas AS tomada
          WHERE tomada.programa = NEW.prog_id AND tomada.versao = NEW.versao
            AND tomada.dia = DATE(NEW.data)
            AND NOT EXISTS (SELECT 1 FROM versoes_vagas AS seguinte
                            WHERE seguinte.programa = tomada.programa
                              AND seguinte.versao = tomada.versao
                              AND seguinte.dia = tomada.dia AND seguinte.vaga = tomada.vaga + 1);
      END IF;
      BEGIN
        DECLARE ocupada BOOLEAN DEFAULT FALSE;
        DECLARE CONTINUE HANDLER FOR 1062 SET ocupada = TRUE;
        procura: LOOP
          IF livre >= cota THEN
            SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'cota do dia completa (versoes_vagas)';
          END IF;
          SET ocupada = FALSE;
          INSERT INTO versoes_vagas (programa, versao, dia, vaga)
            VALUES (NEW.prog_id, NEW.versao, DATE(NEW.data), livre);
          IF NOT ocupada THEN
            LEAVE procura;
          END IF;
          SET livre = livre + 1;
        END LOOP;
      END;
      SET NEW.vaga = livre;
    END IF;
  END IF;
END//

CREATE TRIGGER IF NOT EXISTS versoes_clientes_libera_vaga AFTER DELETE ON versoes_clientes
FOR EACH ROW
BEGIN
  IF OLD.vaga IS NOT NULL THEN
    DELETE FROM versoes_vagas
      WHERE programa = OLD.prog_id AND versao = OLD.versao AND dia = DATE(OLD.data)
        AND vaga = OLD.vaga;
  END IF;
END//

DELIMITER ;

ALTER TABLE versoes
  -- the version's registrations take places of versoes_vagas instead of being counted
  ADD COLUMN IF NOT EXISTS cota_por_vagas BOOLEAN NOT NULL DEFAULT FALSE;
