program Sample;
{$DEFINE FAST}
const S = 'it''s'#13#10;  // a comment
var X: Integer;
begin
  (* block *) X := $FF + 1e3 + 1.5;
  {$IFDEF FAST} X := 1; {$ELSE} X := 2; {$ENDIF}
  asm mov eax, 1 end;
end.
