{ try/finally with exit and break, re-raise, nested handlers, raise in routines }
var log, i;

procedure Early;
begin
  try
    log := log + 'a';
    exit;
    log := log + 'X';
  finally
    log := log + 'f';
  end;
  log := log + 'Y';
end;

function Guarded(v): Integer;
begin
  Result := 0;
  try
    try
      if v = 0 then raise('zero');
      Result := 100 div v;
    except
      Result := -1;
      raise;
    end;
  except
    PrintLn('outer: ' + ExceptionMessage);
    Result := -2;
  end;
end;

procedure Thrower(n);
begin
  if n > 2 then raise('too big');
  PrintLn('small enough');
end;

begin
  log := '';
  Early;
  PrintLn(log);
  PrintLn(Guarded(5));
  PrintLn(Guarded(0));
  log := '';
  for i := 1 to 3 do
    try
      if i = 2 then break;
      log := log + 'b';
    finally
      log := log + 'F';
    end;
  PrintLn(log);
  PrintLn(i);
  try
    try
      raise('inner');
    finally
      PrintLn('finally runs');
    end;
  except
    PrintLn('caught ' + ExceptionMessage);
  end;
  try
    Thrower(1);
    Thrower(3);
    PrintLn('not here');
  except
    PrintLn(ExceptionMessage);
  end;
  try
    try
      i := 0;
      i := 5 div i;
    except
      raise;
    end;
  except
    PrintLn('re-raised: ' + ExceptionMessage);
  end;
end.
