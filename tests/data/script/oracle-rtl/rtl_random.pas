program rtlrandom;
var
  i, r, lo, hi, bad: Integer;
  x: Double;
begin
  Randomize;
  bad := 0;
  lo := 100;
  hi := -1;
  for i := 1 to 2000 do
  begin
    r := Random(10);
    if (r < 0) or (r > 9) then
      bad := bad + 1;
    if r < lo then
      lo := r;
    if r > hi then
      hi := r;
  end;
  PrintLn(bad);
  PrintLn(lo);
  PrintLn(hi);
  bad := 0;
  for i := 1 to 2000 do
  begin
    x := Random;
    if (x < 0) or (x >= 1) then
      bad := bad + 1;
  end;
  PrintLn(bad);
  PrintLn(Random(1));
end.
