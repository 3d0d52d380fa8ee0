/* a; b */ insert into "x;y" values ('a''b;'); -- tail;
/* only; */
set term !! ;execute block as begin end!!set term ;!!select 1 from rdb$database;
insert into t values ('unclosed;