update EMPRESA set NOME = :nome, "COL:x" = ':y\', NUMERO = :numero -- :z
 where ID = :Id /* :w */