program control;
label finish;
var
  i, j, s: Integer;
begin
  s := 0;
  for i := 1 to 20 do
  begin
    if i mod 3 = 0 then continue;
    if i > 14 then break;
    s := s + i;
  end;
  PrintLn(s);
  i := 0;
  repeat
    i := i + 3;
  until i > 10;
  PrintLn(i);
  i := 100;
  while i > 1 do
    i := i div 3;
  PrintLn(i);
  s := 0;
  for i := 1 to 4 do
    for j := i to 4 do
      s := s + i * j;
  PrintLn(s);
  for i := 0 to 9 do
    case i of
      0: Print('z');
      1..3: Print('s');
      4, 6, 8: Print('e');
    else
      Print('o');
    end;
  PrintLn('');
  for i := 1 to 100 do
    if i * i > 50 then goto finish;
finish:
  PrintLn(i);
  s := 10;
  for i := 5 downto 1 do
    s := s - i;
  PrintLn(s);
end.
