program rtlstrings;
var
  s, t: string;
  i: Integer;
begin
  s := 'Hello, world';
  PrintLn(Copy(s, 1, 5));
  PrintLn(Copy(s, 8, 100));
  PrintLn(Copy(s, 0, 3));
  PrintLn(Copy(s, 20, 2) + '|');
  PrintLn(Copy(s, 3, 0) + '|');
  PrintLn(Pos('world', s));
  PrintLn(Pos('o', s));
  PrintLn(Pos('xyz', s));
  PrintLn(Length(s));
  PrintLn(Length(''));
  t := s;
  Delete(t, 6, 7);
  PrintLn(t);
  Delete(t, 1, 1);
  PrintLn(t);
  Delete(t, 3, 100);
  PrintLn(t);
  Insert('J', t, 1);
  PrintLn(t);
  Insert('!!', t, Length(t) + 1);
  PrintLn(t);
  Insert('-', t, 3);
  PrintLn(t);
  i := Pos(',', s);
  PrintLn(Copy(s, i + 2, Length(s) - i - 1));
  t := '';
  for i := Length(s) downto 1 do
    t := t + Copy(s, i, 1);
  PrintLn(t);
end.
