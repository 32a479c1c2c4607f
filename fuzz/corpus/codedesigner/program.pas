program P;
uses A in 'a.pas', B;
procedure X; asm nop end;
procedure Y; var r: record a: Integer; end; begin end;
begin
end.
