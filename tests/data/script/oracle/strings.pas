program strings;
var
  s, t, r: string;
  i: Integer;
begin
  s := 'Pascal';
  t := s + ' and ' + 'scripts';
  PrintLn(t);
  PrintLn(s[1]);
  PrintLn(s[6]);
  s[1] := 'R';
  PrintLn(s);
  PrintLn('abc' < 'abd');
  PrintLn('abc' = 'abc');
  PrintLn(s <> 'Pascal');
  PrintLn('It''s');
  r := '';
  for i := 6 downto 1 do
    r := r + s[i];
  PrintLn(r);
  r := '';
  for i := 1 to 6 do
    case s[i] of
      'a', 'e', 'i', 'o', 'u': r := r + '*';
      'R'..'Z': r := r + '#';
    else
      r := r + s[i];
    end;
  PrintLn(r);
end.
