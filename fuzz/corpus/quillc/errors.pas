procedure P(var a = 1; b);
type T = class property X; end;
var x: array[3..1];
begin x := 1 / 0; if x then else; goto nowhere; end.
