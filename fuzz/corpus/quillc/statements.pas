label L1;
var i, s, v: array[1..2];
begin
  for i := 10 downto s do if i mod 2 = 0 then continue else s := s + i;
  while s > 0 do begin s := s div 3; if s = 1 then break; end;
  case s of 1, 3..5: s := 0; 'x': ; else s := -1 end;
  try try raise('e') except s := ExceptionMessage end finally goto L1 end;
  L1:
  with Obj, Other do Caption := 'a' + IntToStr(s);
  v := [1, [2, 3], nil];
  v[1][2] := Host.Items[i].Name;
  out some text
  Evaluate('1+2'); CauseBreak; exit;
end.
