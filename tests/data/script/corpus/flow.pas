{ loops with break and continue, goto, repeat, while, for bounds, case ranges }
label skip, done;
var i, j, s;
begin
  s := 0;
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then continue;
    if i > 7 then break;
    s := s + i;
  end;
  PrintLn(s);
  PrintLn(i);
  for i := 1 to 0 do
    PrintLn('never');
  PrintLn(i);
  for i := 1 to 3 do ;
  PrintLn(i);
  s := 0;
  for i := 3 downto 1 do
    s := s * 10 + i;
  PrintLn(s);
  i := 0;
  while True do
  begin
    i := i + 1;
    if i >= 5 then break;
  end;
  PrintLn(i);
  i := 0;
  repeat
    i := i + 2;
  until i > 7;
  PrintLn(i);
  s := 0;
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      if j = 2 then break;
      s := s + 10 * i + j;
    end;
  PrintLn(s);
  goto skip;
  PrintLn('skipped');
skip:
  PrintLn('after skip');
  for i := 0 to 9 do
  begin
    case i of
      5..9, 2: Print('x');
      0: Print('0');
    else
      Print('.');
    end;
  end;
  PrintLn('');
  i := 0;
  for j := 1 to 100 do
  begin
    i := i + j;
    if i > 20 then goto done;
  end;
done:
  PrintLn(j);
end.
