var a, b, log;
begin
  try
    raise('boom');
  except
    log := ExceptionMessage;
  end;
  try
    log := 1;
  finally
    log := 2;
  end;
  with a, b do
    Foo(log);
end.
