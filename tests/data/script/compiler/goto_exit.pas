label done, again;
var i;
procedure P;
begin
  exit;
end;
begin
again:
  i := i + 1;
  if i < 3 then goto again;
  try
    goto done;
  finally
    i := 0;
  end;
done:
end.
