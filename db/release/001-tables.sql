-- The release database's tables as the launcher reads and writes them (MariaDB or MySQL). Other
-- columns and tables may sit beside these; the launcher never names them. Every table has a
-- primary key, which a Galera cluster needs to replicate changes row by row.
--
-- A new release database: this file, then every later one in the order of their numbers.

-- One row per released version of a program code: 0 "Estavel", 1 "Beta", -1 any other channel,
-- 2 the store module. The row with the highest versao of a program code is the current release.
CREATE TABLE IF NOT EXISTS versoes (
  id INT AUTO_INCREMENT PRIMARY KEY,
  programa INT NOT NULL,
  versao DOUBLE NOT NULL,
  cancelado BOOLEAN,
  -- the moment from which the version may be taken, in the tills' local time
  data_release DATETIME,
  -- machines per day (the database server's day); 0 is no limit, a negative number admits none
  quantidade_dia INT
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per machine that registered to take a version; the daily quota counts the rows of the
-- server's current day.
CREATE TABLE IF NOT EXISTS versoes_clientes (
  id INT AUTO_INCREMENT PRIMARY KEY,
  pc_id CHAR(32) NOT NULL,
  prog_id INT NOT NULL,
  versao DOUBLE NOT NULL,
  -- the database server's clock when the machine registered
  data DATETIME NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per store-module shop.
CREATE TABLE IF NOT EXISTS ruvelina_lojas (
  id INT AUTO_INCREMENT PRIMARY KEY,
  -- digits only
  cnpj VARCHAR(40) NOT NULL,
  -- the version the shop is pinned at; 0 is not pinned
  v_fixa DOUBLE,
  -- additional payment methods, separated by ";"
  formas_adc VARCHAR(500),
  promo_a1 BOOLEAN,
  promo_a2 BOOLEAN,
  promo_a3 BOOLEAN,
  promo_a4 BOOLEAN,
  att_cafe BOOLEAN
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
