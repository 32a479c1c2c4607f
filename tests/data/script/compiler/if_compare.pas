var a, b, c;
begin
  if a < b then c := 1;
  if a < b + 1 then c := 2 else c := 3;
  if a = 5 then c := 4;
end.
