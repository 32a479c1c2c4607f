var x, y;
begin
  y := x / 0;
end.
