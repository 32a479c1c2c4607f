var i, n, s;
begin
  for i := 1 to 3 do s := s + i;
  for i := n downto 1 do s := s - i;
  for i := 1 to n + 1 do
  begin
    if i = 2 then continue;
    if i = 5 then break;
  end;
end.
