:a:b ::c :1 :_ :
'unclosed :x