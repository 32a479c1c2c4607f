var a: array[1..3, 0..1] of Integer;
procedure P;
var b: array[0..4];
begin
  b[0] := 1;
end;
begin
  a[1, 0] := 5;
end.
