var x, y;
begin
  x := 2 * 3 + 1;
  x := x + 1;
  y := x / 4;
  y := x;
end.
