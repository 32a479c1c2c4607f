var f, x, r;
begin
  f(x, 2);
  r := f(x) + 1;
end.
