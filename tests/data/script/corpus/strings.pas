{ strings: concatenation, indexing, comparison, case on strings }
var s, t, i, r;
begin
  s := 'Hello';
  t := s + ', ' + 'world';
  PrintLn(t);
  PrintLn(s[1]);
  PrintLn(s[5]);
  s[1] := 'J';
  PrintLn(s);
  PrintLn('abc' < 'abd');
  PrintLn('abc' = 'ABC');
  PrintLn(s <> 'Hello');
  PrintLn('It''s');
  PrintLn('tab' + #65 + #66);
  r := '';
  for i := 1 to 5 do
    r := r + t[i];
  PrintLn(r);
  r := '';
  for i := 1 to 3 do
  begin
    case t[i] of
      'H': r := r + 'h';
      'a'..'f': r := r + '*';
    else
      r := r + '?';
    end;
  end;
  PrintLn(r);
  try
    PrintLn(s[6]);
  except
    PrintLn(ExceptionMessage);
  end;
end.
