var x;
begin
  x := 1;
  x := ;
end.
