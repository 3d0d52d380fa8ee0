select ':a', ":b", `:c`, 'x\':d' # :e
, -- :f
:g, --:h
/* :i */ :j::k := :l_2$x