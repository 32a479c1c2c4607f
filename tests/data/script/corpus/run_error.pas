procedure Deep;
begin
  raise('deep failure');
end;

begin
  PrintLn('start');
  Deep;
  PrintLn('unreachable');
end.
